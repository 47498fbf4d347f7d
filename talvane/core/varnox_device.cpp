// SPDX-License-Identifier: MIT
#include "varnox_device.h"

#include "gbk.h"
#include "ini_file.h"
#include "link_settings.h"
#include "ui/process_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QWidget>
#include <QtGlobal>
#include <array>
#include <cstring>
#include <utility>
#include <varnox.h>

namespace talvane {

namespace {

// The library writes message, output and value texts without a length; these buffers are far larger than
// anything it writes (a raw packet holds at most 1000 bytes), and callers see only the bytes they ask for.
constexpr std::size_t kMessageBytes = 256;
constexpr std::size_t kOutputBytes = 4096;
constexpr std::size_t kValueBytes = 1024;
// The library reads a record at fixed offsets up to the length its own fields announce; a short record is
// padded with zero bytes so that such a read never leaves the caller's memory.
constexpr qsizetype kRecordBytes = 4096;

// Copies up to the first zero byte but never more than size bytes, so a buffer left unterminated
// is still cut at size.
QByteArray textOf(const char* buffer, std::size_t size)
{
    return QByteArray(buffer, static_cast<qsizetype>(strnlen(buffer, size)));
}

// The arguments of one call, as the library takes them.
class CallArgs {
  public:
    // Each argument fills one slot in both lists at the same index: {"x", 3} gives texts "x" and
    // "" and numbers 0 and 3, so an entry reads text(0) and number(1).
    explicit CallArgs(const std::vector<DeviceArg>& args)
    {
        for (const DeviceArg& arg : args) {
            if (const auto* text = std::get_if<QString>(&arg)) {
                // Texts go to the library in GBK.
                bytes_.push_back(toGbk(*text));
            } else if (const auto* record = std::get_if<QByteArray>(&arg)) {
                QByteArray padded = *record;
                // A record shorter than kRecordBytes is extended with zero bytes; a longer one is
                // passed as it is.
                if (padded.size() < kRecordBytes)
                    padded.append(QByteArray(kRecordBytes - padded.size(), '\0'));
                bytes_.push_back(padded);
            } else {
                bytes_.emplace_back();
            }
            numbers_.push_back(std::holds_alternative<int32_t>(arg) ? std::get<int32_t>(arg) : 0);
        }
    }
    // Positions past the end read as an empty text or 0; the pointers stay valid as long as this
    // object lives.
    const char* text(std::size_t i) const { return i < bytes_.size() ? bytes_[i].constData() : ""; }
    int32_t number(std::size_t i) const { return i < numbers_.size() ? numbers_[i] : 0; }

  private:
    std::vector<QByteArray> bytes_;
    std::vector<int32_t> numbers_;
};

// The zero-filled output buffers of one call.
class Outputs {
  public:
    // One buffer of kOutputBytes zeros for each output the command's shape declares.
    explicit Outputs(int count) : buffers_(static_cast<std::size_t>(count), QByteArray(kOutputBytes, '\0')) {}
    char* operator[](std::size_t i) { return buffers_[i].data(); }
    // Moves the buffers out; exchange calls it once, after the library has returned.
    std::vector<QByteArray> take() { return std::move(buffers_); }

  private:
    std::vector<QByteArray> buffers_;
};

using LibraryCall = int32_t (*)(char* msg, const CallArgs& a, Outputs& o);

// One row of kCalls: the command name exchange is asked for and the adapter that calls the library
// with the message buffer, arguments and outputs.
struct Entry {
    const char* name;
    LibraryCall call;
};

// The library returns the pending flag as an integer; it is written as decimal text into output 0,
// so 1 becomes "1" and the zeros already in the buffer end the text. The date goes straight to
// output 1.
int32_t declareEndDate(char* m, const CallArgs&, Outputs& o)
{
    int32_t pending = 0;
    const int32_t result = getDeclareEndDate(m, &pending, o[1]);
    const QByteArray flag = QByteArray::number(pending);
    std::memcpy(o[0], flag.constData(), static_cast<std::size_t>(flag.size()));
    return result;
}

// clang-format off
const Entry kCalls[] = {
    {"device_onlineCmd", [](char* m, const CallArgs& a, Outputs&) { return device_onlineCmd(m, a.text(0)); }},
    {"Begin_Init", [](char* m, const CallArgs&, Outputs&) { return Begin_Init(m); }},
    {"device_initCmd", [](char* m, const CallArgs&, Outputs&) { return device_initCmd(m); }},
    {"get_machine_infCmd", [](char* m, const CallArgs&, Outputs&) { return get_machine_infCmd(m); }},
    {"get_user_infCmd", [](char* m, const CallArgs&, Outputs&) { return get_user_infCmd(m); }},
    {"get_tax_infCmd", [](char* m, const CallArgs&, Outputs&) { return get_tax_infCmd(m); }},
    {"get_timeCmd", [](char* m, const CallArgs&, Outputs& o) { return get_timeCmd(m, o[0]); }},
    {"set_timeCmd", [](char* m, const CallArgs& a, Outputs&) { return set_timeCmd(m, a.text(0), a.text(1)); }},
    {"get_device_stateCmd", [](char* m, const CallArgs&, Outputs& o) { return get_device_stateCmd(m, o[0]); }},
    {"verify_pinCmd", [](char* m, const CallArgs& a, Outputs&) { return verify_pinCmd(m, a.text(0)); }},
    {"deliver_invoiceCmd", [](char* m, const CallArgs&, Outputs&) { return deliver_invoiceCmd(m); }},
    {"send_deliver_invCmd", [](char* m, const CallArgs&, Outputs&) { return send_deliver_invCmd(m); }},
    {"input_invoiceCmd", [](char* m, const CallArgs& a, Outputs&) { return input_invoiceCmd(m, a.text(0)); }},
    {"input_invoice_infCmd",
     [](char* m, const CallArgs& a, Outputs&) { return input_invoice_infCmd(m, a.text(0), a.text(1)); }},
    {"get_card_inv_infCmd", [](char* m, const CallArgs&, Outputs&) { return get_card_inv_infCmd(m); }},
    {"delete_cardinv_infCmd",
     [](char* m, const CallArgs& a, Outputs&) { return delete_cardinv_infCmd(m, a.text(0), a.text(1), a.text(2)); }},
    {"get_inv_vol_infCmd", [](char* m, const CallArgs& a, Outputs&) { return get_inv_vol_infCmd(m, a.text(0)); }},
    {"Get_invCode", [](char* m, const CallArgs&, Outputs& o) { return Get_invCode(m, o[0]); }},
    {"IsOk_current_inv", [](char* m, const CallArgs& a, Outputs&) { return IsOk_current_inv(a.text(0), m); }},
    {"send_current_invCmd", [](char* m, const CallArgs&, Outputs& o) { return send_current_invCmd(m, o[0], o[1]); }},
    {"make_normal_invoiceCmd",
     [](char* m, const CallArgs& a, Outputs&) { return make_normal_invoiceCmd(m, a.text(0)); }},
    {"make_normal_invoiceCmd_fuhe",
     [](char* m, const CallArgs& a, Outputs&) { return make_normal_invoiceCmd_fuhe(m, a.text(0)); }},
    {"make_return_invoiceCmd",
     [](char* m, const CallArgs& a, Outputs&) { return make_return_invoiceCmd(m, a.text(0)); }},
    {"make_return_invoiceCmd_fuhe",
     [](char* m, const CallArgs& a, Outputs&) { return make_return_invoiceCmd_fuhe(m, a.text(0)); }},
    {"abolish_invoiceCmd", [](char* m, const CallArgs&, Outputs&) { return abolish_invoiceCmd(m); }},
    {"Get_watercode", [](char* m, const CallArgs&, Outputs& o) { return Get_watercode(m, o[0]); }},
    {"Choice_Device", [](char* m, const CallArgs& a, Outputs&) { return Choice_Device(m, a.number(0)); }},
    {"tax_declareCmd", [](char* m, const CallArgs& a, Outputs&) { return tax_declareCmd(m, a.text(0)); }},
    {"InvMxinPut", [](char* m, const CallArgs& a, Outputs&) { return InvMxinPut(m, a.text(0)); }},
    {"change_cardCmd", [](char* m, const CallArgs&, Outputs&) { return change_cardCmd(m); }},
    {"stop_sendCmd", [](char* m, const CallArgs&, Outputs&) { return stop_sendCmd(m); }},
    {"tax_endCmd", [](char* m, const CallArgs&, Outputs&) { return tax_endCmd(m); }},
    {"get_declare_dataCmd",
     [](char* m, const CallArgs& a, Outputs&) { return get_declare_dataCmd(m, a.text(0), a.number(1)); }},
    {"get_declare_data_npCmd", [](char* m, const CallArgs&, Outputs&) { return get_declare_data_npCmd(m); }},
    {"Get_Declare_Start", [](char* m, const CallArgs&, Outputs& o) { return Get_Declare_Start(m, o[0]); }},
    {"getDeclareEndDate", declareEndDate},
    {"get_invdata_numberCmd",
     [](char* m, const CallArgs& a, Outputs&) { return get_invdata_numberCmd(m, a.text(0), a.text(1)); }},
    {"get_invdata_number_npCmd", [](char* m, const CallArgs&, Outputs&) { return get_invdata_number_npCmd(m); }},
    {"get_invdata_timeCmd",
     [](char* m, const CallArgs& a, Outputs&) { return get_invdata_timeCmd(m, a.text(0), a.text(1)); }},
    {"get_invdata_timeCmd_ceshi",
     [](char* m, const CallArgs& a, Outputs& o) { return get_invdata_timeCmd_ceshi(m, a.text(0), a.text(1), o[0]); }},
    {"get_invdata_time_npCmd", [](char* m, const CallArgs&, Outputs&) { return get_invdata_time_npCmd(m); }},
    {"get_invdata_time_npCmd_ceshi",
     [](char* m, const CallArgs&, Outputs& o) { return get_invdata_time_npCmd_ceshi(m, o[0]); }},
    {"get_diary_dataCmd",
     [](char* m, const CallArgs& a, Outputs&) { return get_diary_dataCmd(m, a.text(0), a.text(1)); }},
    {"get_diary_dataCmd_usb",
     [](char* m, const CallArgs& a, Outputs& o) { return get_diary_dataCmd_usb(m, a.text(0), a.text(1), o[0]); }},
    {"get_diary_data_npCmd", [](char* m, const CallArgs&, Outputs&) { return get_diary_data_npCmd(m); }},
    {"get_diary_data_npCmd_usb",
     [](char* m, const CallArgs&, Outputs& o) { return get_diary_data_npCmd_usb(m, o[0]); }},
    {"getUsbinvInfo", [](char* m, const CallArgs& a, Outputs& o) { return getUsbinvInfo(m, a.text(0), o[0]); }},
    {"getUsbinvInfo_Np", [](char* m, const CallArgs&, Outputs& o) { return getUsbinvInfo_Np(m, o[0]); }},
    {"check_dataCmd", [](char* m, const CallArgs& a, Outputs&) { return check_dataCmd(m, a.text(0), a.text(1)); }},
    {"adjust_timeCmd", [](char* m, const CallArgs& a, Outputs&) { return adjust_timeCmd(m, a.text(0)); }},
    {"Machine_Check", [](char* m, const CallArgs&, Outputs&) { return Machine_Check(m); }},
    {"Get_CheckInfo", [](char* m, const CallArgs&, Outputs& o) { return Get_CheckInfo(m, o[0]); }},
    {"Get_AllTime", [](char* m, const CallArgs&, Outputs& o) { return Get_AllTime(o[0], m); }},
    {"In_TidCmd", [](char* m, const CallArgs&, Outputs&) { return In_TidCmd(m); }},
    {"get_AfterCheckstate", [](char*, const CallArgs&, Outputs&) { return get_AfterCheckstate(); }},
    {"update_user_infCmd", [](char* m, const CallArgs&, Outputs&) { return update_user_infCmd(m); }},
    {"Get_Affair_Date",
     [](char* m, const CallArgs& a, Outputs&) { return Get_Affair_Date(a.text(0), a.text(1), m); }},
    {"Get_Affair_Date_Np", [](char* m, const CallArgs&, Outputs&) { return Get_Affair_Date_Np(m); }},
    {"User_Enter", [](char* m, const CallArgs& a, Outputs&) { return User_Enter(a.text(0), m); }},
    {"User_Add", [](char* m, const CallArgs& a, Outputs&) { return User_Add(a.text(0), m); }},
    {"User_Del", [](char* m, const CallArgs& a, Outputs&) { return User_Del(a.text(0), m); }},
    {"User_Mod", [](char* m, const CallArgs& a, Outputs&) { return User_Mod(a.text(0), m); }},
    {"Get_UsrInfo", [](char* m, const CallArgs&, Outputs&) { return Get_UsrInfo(m); }},
    {"Get_UsrInfo_Np", [](char* m, const CallArgs&, Outputs&) { return Get_UsrInfo_Np(m); }},
};
// clang-format on

const Entry* entryOf(const QString& command)
{
    // Linear search by exact, case-sensitive name; an unknown name gives null and exchange refuses
    // it.
    for (const Entry& entry : kCalls) {
        if (command == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

using Getter = int32_t (*)(const char*, char*);

Getter getterOf(ElementFamily family)
{
    // Each family of element reads has its own library getter, all with the same signature.
    switch (family) {
    case ElementFamily::MachineInfo:
        return get_machine_inf_element;
    case ElementFamily::UserInfo:
        return get_user_inf_element;
    case ElementFamily::TaxInfo:
        return get_tax_inf_element;
    case ElementFamily::DeliverInv:
        return get_deliver_inv_inf_element;
    case ElementFamily::CardInv:
        return get_card_inv_inf_element;
    case ElementFamily::InvVol:
        return get_inv_vol_inf_element;
    case ElementFamily::IssuedInvoice:
        return get_make_normal_invoice_returnData_element;
    case ElementFamily::DeclareData:
        return get_declare_data_element;
    case ElementFamily::InvdataNumber:
        return get_invdata_number_element;
    case ElementFamily::InvdataTime:
        return get_invdata_time_element;
    case ElementFamily::DiaryData:
        return get_diary_data_element;
    case ElementFamily::Affair:
        return Get_Affair_Element;
    case ElementFamily::UsrLogin:
        return Get_UsrLogin_Element;
    case ElementFamily::UsrInfo:
        return Get_UsrInfo_Element;
    case ElementFamily::UsbInv:
        return getUsbinvInfo_elemnt;
    }
    // Reached only for a value outside the enumerators; readElement then returns none.
    return nullptr;
}

// The library has one device context: one command at a time in the whole process, whichever facade calls it.
bool g_inCommand = false;
// The facade whose command is running, told by the idle hook about long waits; null between
// commands.
VarnoxDevice* g_waiting = nullptr;
// Live facades: the first installs the idle hook and cancel action, the last removes them.
int g_instances = 0;

// The reply for a command that never reached the library: code 0, the text in GBK and no outputs.
DeviceExchange refusal(const QString& text) { return DeviceExchange{0, toGbk(text), {}}; }

// The event types that come from the operator's mouse or keyboard.
bool isUserInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

// While a command waits, the operator's input reaches only a window that says it takes it (the busy window with
// its "取消"); every other window stays painted but cannot start a second command.
class InputOnlyForWaitingWindows final : public QObject {
  public:
    // Returning true drops the event; events that are not input pass untouched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window closed from its title bar counts as input too.
        if (!isUserInput(event->type()) && !(event->type() == QEvent::Close && event->spontaneous()))
            return false;
        const auto* widget = qobject_cast<const QWidget*>(watched);
        // The property is read on the watched widget's top-level window; input for an object that
        // is not a widget is dropped too.
        return !(widget && widget->window()->property("takesInputWhileWaiting").toBool());
    }
};

} // namespace

VarnoxDevice::VarnoxDevice()
{
    // Only the first instance installs the hook and the busy window's cancel action, which calls
    // varnox_cancel.
    if (g_instances++ == 0) {
        varnox_set_idle_hook(&VarnoxDevice::onIdle);
        Tfrm_process::setCancelAction([] { varnox_cancel(); });
    }
}

VarnoxDevice::~VarnoxDevice()
{
    // Clears the global pointer so the idle hook never calls into a destroyed facade.
    if (g_waiting == this)
        g_waiting = nullptr;
    // The last facade to go removes both again.
    if (--g_instances == 0) {
        varnox_set_idle_hook(nullptr);
        Tfrm_process::setCancelAction(nullptr);
    }
}

void VarnoxDevice::setWaitObserver(std::function<void(bool waiting)> observer) { waitObserver_ = std::move(observer); }

// True when kCalls has an entry of that name; the shape check in exchange plays no part here.
bool VarnoxDevice::implements(const QString& command) { return entryOf(command) != nullptr; }

// Called by the library through the idle hook while it waits on the device: it first lets the
// running facade report a long wait, then runs the event loop once.
void VarnoxDevice::onIdle()
{
    if (g_waiting)
        g_waiting->noticeWait();
    // Without a QApplication there are no windows, so user input events are left queued instead of
    // processed.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    // The filter lives only in this call and is removed before returning, so operator input is
    // dropped only while pending events run here.
    InputOnlyForWaitingWindows filter;
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&filter);
}

void VarnoxDevice::noticeWait()
{
    // The observer hears at most one start per command, and only after kWaitMoment has passed
    // since the command began.
    if (waitShown_ || !waitObserver_ || std::chrono::steady_clock::now() - commandStart_ < kWaitMoment)
        return;
    waitShown_ = true;
    waitObserver_(true);
}

// Bad values were ignored for their defaults; the program's log says which, the operator is not troubled.
void VarnoxDevice::applyLinkSettings()
{
    // Each problem in the settings file is logged with the file name.
    const LinkSettings settings = readLinkSettings(IniFile(settingsFile_));
    for (const QString& problem : settings.problems)
        qWarning("%s: %s", qUtf8Printable(settingsFile_), qUtf8Printable(problem));
    if (!settings.trace.file.isEmpty()) {
        const QByteArray path = QFile::encodeName(settings.trace.file);
        // The size limit goes to the library in bytes, so maxKb 512 becomes 524,288. A failed
        // start is only logged; the settings still count as the trace source.
        if (varnox_set_trace(path.constData(), settings.trace.maxKb * 1024) != 1)
            qWarning("device trace: cannot write %s", qUtf8Printable(settings.trace.file));
        traceFromSettings_ = true;
    } else if (std::exchange(traceFromSettings_, false)) {
        varnox_set_trace(nullptr, 0); // the key was removed; a trace from the environment is left alone
    }
    const UsbTimingSetting& usb = settings.usb;
    // The USB timing is set at every connect: the mode chosen by waitOnDriver and the three delays
    // in milliseconds.
    varnox_set_usb_timing(usb.waitOnDriver ? VARNOX_USB_WAIT_DRIVER : VARNOX_USB_WAIT_PAUSES, usb.beforeWriteMs,
                          usb.pollMs, usb.beforeAnswerMs);
    // The whole map is handed over anew, so that a line removed from the file is gone at this connect.
    varnox_map_port(nullptr, nullptr);
    for (auto it = settings.ports.begin(); it != settings.ports.end(); ++it) {
        const QByteArray path = QFile::encodeName(it.value());
        // The key goes to the library as Latin-1 and the path in the file system's encoding; a
        // mapping the library rejects is logged and the remaining lines are still mapped.
        if (varnox_map_port(it.key().toLatin1().constData(), path.constData()) != 1)
            qWarning("%s: [%s] %s: not a serial port name (com1, com2, …)", qUtf8Printable(settingsFile_),
                     kPortMapSection, qUtf8Printable(it.key()));
    }
}

DeviceExchange VarnoxDevice::exchange(const QString& command, const std::vector<DeviceArg>& args)
{
    // Checks run in order: an unknown command or arguments that do not fit its shape, then another
    // command already running; both are refused without calling the library.
    const DeviceCommandShape* shape = deviceCommandShape(command);
    const Entry* entry = entryOf(command);
    if (!shape || !entry || !fitsShape(*shape, args))
        return refusal(QStringLiteral("税控器命令无效"));
    if (g_inCommand)
        return refusal(QStringLiteral("税控器正在处理其他命令"));
    // Link settings are read again only when connecting and only when a settings file was given.
    if (command == QLatin1String("device_onlineCmd") && !settingsFile_.isEmpty())
        applyLinkSettings();
    const CallArgs callArgs(args);
    Outputs outputs(shape->outputs);
    std::array<char, kMessageBytes> msg{};
    // Set before the call, so a facade reached through the event loop during the wait is refused
    // instead of starting a second command.
    g_inCommand = true;
    g_waiting = this;
    commandStart_ = std::chrono::steady_clock::now();
    // Cleared per command so that noticeWait reports this command's wait afresh.
    waitShown_ = false;
    const int32_t code = entry->call(msg.data(), callArgs, outputs);
    g_inCommand = false;
    g_waiting = nullptr;
    // The observer hears false only if it heard true for this command, and waitShown_ is reset for
    // the next.
    if (std::exchange(waitShown_, false) && waitObserver_)
        waitObserver_(false);
    // The message is read one byte short of its buffer, so the last zero byte of msg always ends
    // it.
    return DeviceExchange{code, textOf(msg.data(), msg.size() - 1), outputs.take()};
}

std::optional<QByteArray> VarnoxDevice::readElement(ElementFamily family, const QString& key, int bufferBytes)
{
    const Getter getter = getterOf(family);
    // An unknown family or a size of 0 or less gives none without calling the library.
    if (!getter || bufferBytes <= 0)
        return std::nullopt;
    std::array<char, kValueBytes> out{};
    const QByteArray name = toGbk(key);
    // A getter result of 0 or less means the element is absent.
    if (getter(name.constData(), out.data()) <= 0)
        return std::nullopt;
    // The value passes through gbkPrefix with the caller's bufferBytes, e.g. the 60 that
    // ReadUserInfo asks for.
    return gbkPrefix(textOf(out.data(), out.size() - 1), bufferBytes);
}

} // namespace talvane
