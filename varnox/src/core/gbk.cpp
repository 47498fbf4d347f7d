// SPDX-License-Identifier: MIT
#include "core/gbk.h"

#include <cerrno>
#include <iconv.h>

namespace varnox {
namespace {

std::string convert(const char* to, const char* from, std::string_view in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // Keep going past a byte that does not convert rather than dropping the rest of the text.
        *dst++ = '?';
        --dstLeft;
        ++src;
        --srcLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

} // namespace

std::string utf8ToGbk(std::string_view utf8) { return convert("GB18030", "UTF-8", utf8); }
std::string gbkToUtf8(std::string_view gbk) { return convert("UTF-8", "GB18030", gbk); }

} // namespace varnox
