// SPDX-License-Identifier: MIT
#include "layout/standard_layout.h"

namespace invlayout {

PrintLayout standardRetailLayout()
{
    PrintLayout l;
    l.SInvoiceName = QStringLiteral("标准零售发票");
    l.NPaperWidtch = 110;
    l.NPaperLength = 190;
    l.NPaperFont = 8;
    // Header: date and machine-printed number, tax number and machine number, seller, payer.
    l.NdateX = 32;
    l.NdateY = 14;
    l.NPrintTicktNoX = 140;
    l.NPrintTicktNoY = 14;
    l.NTaxplayerNoX = 32;
    l.NTaxplayerNoY = 20;
    l.NMachineRegNoX = 140;
    l.NMachineRegNoY = 20;
    l.NnameX = 32;
    l.NnameY = 26;
    l.NCustomerNameX = 40;
    l.NCustomerNameY = 35;
    // Five item lines six millimetres apart.
    l.NProdServName1X = 15;
    l.NProdServName1Y = 46;
    l.NPrintLines = 5;
    l.NPrintDetailWidth = 160;
    l.NPrintDetailHeight = 30;
    // Footer: the total in words and in figures, drawer and payee, the tax-control code.
    l.NCapitalizationSumX = 45;
    l.NCapitalizationSumY = 80;
    l.NTotalSumX = 140;
    l.NTotalSumY = 80;
    l.NVoiceHumanNameX = 32;
    l.NVoiceHumanNameY = 88;
    l.NGatheringHumanNameX = 100;
    l.NGatheringHumanNameY = 88;
    l.NWaterMarkNoX = 32;
    l.NWaterMarkNoY = 95;
    l.weitiao = 0;
    return l;
}

} // namespace invlayout
