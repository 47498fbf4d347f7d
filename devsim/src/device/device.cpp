// SPDX-License-Identifier: MIT
#include "device/device.h"

#include "protocol/status_codes.h"

#include <ctime>
#include <iostream>

namespace devsim {

Device::Device(DeviceState state, const StateFile* file) : state_(std::move(state)), file_(file) {}

Reply Device::handle(std::uint8_t code, std::span<const std::uint8_t> data)
{
    const CommandEntry* entry = commands_.find(code);
    // An unregistered code gets the same illegal-command status as a continuation frame with no
    // continuation handler.
    if (!entry)
        return Reply::error(status::kIllegalCommand);
    return entry->handler(*this, data);
}

Reply Device::handleContinuation()
{
    if (!continuation_)
        return Reply::error(status::kIllegalCommand);
    // The copy keeps the running function alive if the handler calls setContinuation or
    // clearContinuation.
    CommandHandler h = continuation_; // the handler may replace itself
    // A continuation frame carries no data, so the handler gets an empty span.
    return h(*this, {});
}

bool Device::commit()
{
    // Without a state file there is nothing to write, and the commit counts as success.
    if (!file_)
        return true;
    std::string error = file_->save(state_);
    if (!error.empty())
        std::cerr << "devsim: " << error << std::endl;
    return error.empty();
}

std::chrono::system_clock::time_point Device::now() const
{
    // The offset may be negative: -3600 puts the device clock one hour behind the host.
    return std::chrono::system_clock::now() + std::chrono::seconds(state_.clockOffsetSeconds);
}

void Device::logEvent(int eventClass, int result, std::uint32_t operatorCode)
{
    auto& log = state_.eventLog;
    log.push_back(
        {{"class", eventClass}, {"time", formatDeviceTime(now())}, {"operator", operatorCode}, {"result", result}});
    // The oldest entries are dropped from the front. With 2001 entries one is removed; a log
    // already far over the limit is cut back in one erase.
    if (log.size() > kMaxEventLog)
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - kMaxEventLog));
}

std::string formatDeviceTime(std::chrono::system_clock::time_point t)
{
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    ::localtime_r(&tt, &tm);
    char buf[32];
    // The formatted text is 19 characters plus NUL, well within buf.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

} // namespace devsim
