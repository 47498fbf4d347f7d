#include "device_facade.h"

#include "gbk.h"

namespace talvane {

QString DeviceReply::text(qsizetype bytes) const
{
    QString shown = fromGbk(gbkPrefix(message, bytes));
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    return shown;
}

} // namespace talvane
