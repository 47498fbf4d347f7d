// SPDX-License-Identifier: MIT
#pragma once

#include "issuing/invoice.h"
#include "issuing/issuing_presenter.h"

namespace talvane::fixtures {

// An issued invoice of the normal form, built from typed lines as the forms build it: 茶叶 16.00 and 运费 20.00,
// 36.00 in all; the payee box holds a name of 34 bytes, which prints on two lines.
inline Invoice issuedInvoice()
{
    Invoice i;
    i.payer = QStringLiteral("北京乙公司");
    i.issueTime = QStringLiteral("2024-03-05 10:30");
    i.waterCode = QStringLiteral("98765432109876543210");
    i.machineNo = QStringLiteral("123456789012");
    i.number = QStringLiteral("00000042");
    i.operatorName = QStringLiteral("张三");
    i.payee = QStringLiteral("深圳市甲乙丙丁商贸有限责任公司分店");
    i.lines = {*EntryLine({QStringLiteral("茶叶"),
                           QStringLiteral("2"),
                           QStringLiteral("斤"),
                           QStringLiteral("8.00"),
                           QStringLiteral("16.00"),
                           QStringLiteral("1"),
                           {}}),
               *EntryLine({QStringLiteral("运费"),
                           QStringLiteral("0"),
                           QStringLiteral("次"),
                           QStringLiteral("20.00"),
                           QStringLiteral("20.00"),
                           QStringLiteral("1"),
                           {}})};
    return i;
}

} // namespace talvane::fixtures
