// SPDX-License-Identifier: MIT
// Data retrieval commands of varnox-cli; the raw variants print the bytes they received as hex.
#include "cli_command.h"
#include "varnox.h"

#include <cstdlib>

namespace varnox_cli {

namespace {

// Per-record names shared by the invoice read-outs by number range and by date range.
const std::vector<std::string> kInvoiceFields = {"openTimeNo",  "invNo",       "billTypeNo", "netPriceNo",
                                                 "waterCodeNo", "formerInvNo", "databufNo"};

std::vector<std::string> declarationFields()
{
    // Eleven fixed names are followed by tax item, amount and return amount for items 1 to 6 in
    // turn: taxitemNumberNo1_1, amountNo1_1, reAmountNo1_1, taxitemNumberNo1_2 and so on, 29 names
    // in all.
    std::vector<std::string> f = {"packetFlag",       "recordNumber", "startDateNo1", "endDateNo1",
                                  "invNumsNo1",       "reInvNumsNo1", "invalidNo1",   "samAmountNo1",
                                  "samReturnAmount1", "stateNo1",     "macCodeNo1"};
    for (int j = 1; j <= 6; ++j)
        for (const char* field : {"taxitemNumberNo1_", "amountNo1_", "reAmountNo1_"})
            f.push_back(field + std::to_string(j));
    return f;
}

void readDiary(Outcome& o)
{
    // The packet flag comes first, then each day's date and three counts under recordNumber.
    readFields(o, get_diary_data_element, {"packetFlag"});
    readRecords(o, get_diary_data_element, "recordNumber", {"dayDateNo", "invNumsNo", "reInvNumsNo", "invalidNo"});
}

void readInvoices(Outcome& o, Getter getter)
{
    // The getter must belong to the command just run; the number and time read-outs pass different
    // getters with the same field names.
    readFields(o, getter, {"packetFlag"});
    readRecords(o, getter, "recordNumber", kInvoiceFields);
}

std::string element(Getter getter, const char* name)
{
    // The getter writes into 64 zeroed bytes, and the returned string ends at the first zero byte.
    char value[64] = {};
    getter(name, value);
    return value;
}

// Parses in base 10. Text that does not start with a number gives 0, so the raw callers then print
// no bytes.
long numberOf(Getter getter, const char* name) { return std::strtol(element(getter, name).c_str(), nullptr, 10); }

// The raw bytes a "_ceshi" variant copied: the whole records, 27 bytes each.
Outcome rawInvoices(int result, const MessageBuffer& m, const char* out)
{
    Outcome o = outcome(result, m);
    if (result == 1) {
        // Both header values are printed before the raw bytes.
        readFields(o, get_invdata_time_element, {"packetFlag", "recordNumber"});
        // The device's record count sets the length: recordNumber 3 prints 27 * 3 = 81 bytes of
        // out as hex.
        auto n = static_cast<std::size_t>(numberOf(get_invdata_time_element, "recordNumber"));
        o.values.emplace_back("raw", hexText(out, 27 * n));
    }
    return o;
}

Outcome rawDiary(int result, const MessageBuffer& m, const char* out)
{
    Outcome o = outcome(result, m);
    if (result == 1) {
        readFields(o, get_diary_data_element, {"packetFlag", "recordNumber"});
        // Always 192 bytes, one day record, whatever recordNumber says.
        o.values.emplace_back("raw", hexText(out, 192));
    }
    return o;
}

Outcome rawDisk(int result, const MessageBuffer& m, const char* out)
{
    Outcome o = outcome(result, m);
    if (result == 1) {
        readFields(o, getUsbinvInfo_elemnt, {"usb_packetFlag", "usb_recordNumber", "usb_datalen"});
        // The length comes from usb_datalen, the device's byte count for this packet.
        auto n = static_cast<std::size_t>(numberOf(getUsbinvInfo_elemnt, "usb_datalen"));
        o.values.emplace_back("raw", hexText(out, n));
    }
    return o;
}

} // namespace

CommandFamily retrievalCommands()
{
    return {"Data read-out",
            {
                {"get_declare_dataCmd",
                 "Reads the declaration records of the periods that began by this date, one record per packet; "
                 "get_declare_data_npCmd reads the next while packetFlag is 1.",
                 {{"date", &forms::date}},
                 [](const Args& a) {
                     MessageBuffer m;
                     Outcome o = outcome(get_declare_dataCmd(m.text, a[0].c_str(), 0), m);
                     // Only fields, no records, are read: each packet holds one declaration
                     // record, so its 29 names are read directly.
                     if (o.result == 1)
                         readFields(o, get_declare_data_element, declarationFields());
                     return o;
                 }},
                {"get_declare_data_npCmd",
                 "Reads the next declaration record, after get_declare_dataCmd printed packetFlag 1.",
                 {},
                 [](const Args&) {
                     // Uses the same getter and names as the first packet, so both print the same
                     // layout.
                     return runPlain(get_declare_data_npCmd, get_declare_data_element, declarationFields());
                 }},
                {"get_invdata_numberCmd",
                 "Reads the invoice records of a number range: date, number, kind, amount in yuan, tax-control "
                 "code, the number it refers to; get_invdata_number_npCmd reads on while packetFlag is 1.",
                 {{"first-number", &forms::invoiceNumber}, {"last-number", &forms::invoiceNumber}},
                 [](const Args& a) {
                     MessageBuffer m;
                     Outcome o = outcome(get_invdata_numberCmd(m.text, a[0].c_str(), a[1].c_str()), m);
                     // The records are read only when the result is exactly 1.
                     if (o.result == 1)
                         readInvoices(o, get_invdata_number_element);
                     return o;
                 }},
                {"get_invdata_number_npCmd",
                 "Reads the next packet of invoice records, after get_invdata_numberCmd printed packetFlag 1.",
                 {},
                 [](const Args&) {
                     // Takes no arguments; the range is the one the preceding
                     // get_invdata_numberCmd gave.
                     Outcome o = runPlain(get_invdata_number_npCmd);
                     if (o.result == 1)
                         readInvoices(o, get_invdata_number_element);
                     return o;
                 }},
                {"get_invdata_timeCmd",
                 "Reads the invoice records issued in a date range, as get_invdata_numberCmd; "
                 "get_invdata_time_npCmd reads on while packetFlag is 1.",
                 {{"start-date", &forms::date}, {"end-date", &forms::date}},
                 [](const Args& a) {
                     MessageBuffer m;
                     Outcome o = outcome(get_invdata_timeCmd(m.text, a[0].c_str(), a[1].c_str()), m);
                     if (o.result == 1)
                         readInvoices(o, get_invdata_time_element);
                     return o;
                 }},
                {"get_invdata_time_npCmd",
                 "Reads the next packet of invoice records, after get_invdata_timeCmd printed packetFlag 1.",
                 {},
                 [](const Args&) {
                     Outcome o = runPlain(get_invdata_time_npCmd);
                     if (o.result == 1)
                         readInvoices(o, get_invdata_time_element);
                     return o;
                 }},
                {"get_invdata_timeCmd_ceshi",
                 "As get_invdata_timeCmd, but prints the records as the device sent them, in hex (27 bytes each).",
                 {{"start-date", &forms::date}, {"end-date", &forms::date}},
                 [](const Args& a) {
                     MessageBuffer m;
                     // 1024 zeroed bytes receive the raw records. The recordNumber read afterwards
                     // decides how many of them are printed.
                     char out[1024] = {};
                     return rawInvoices(get_invdata_timeCmd_ceshi(m.text, a[0].c_str(), a[1].c_str(), out), m, out);
                 }},
                {"get_invdata_time_npCmd_ceshi",
                 "Reads the next packet of get_invdata_timeCmd_ceshi, in hex.",
                 {},
                 [](const Args&) {
                     MessageBuffer m;
                     // Reads the next packet into a fresh buffer, continuing from the last
                     // get_invdata_timeCmd_ceshi.
                     char out[1024] = {};
                     return rawInvoices(get_invdata_time_npCmd_ceshi(m.text, out), m, out);
                 }},
                {"get_diary_dataCmd",
                 "Reads the daily totals of a date range: counts of issued, return and void invoices per day; "
                 "get_diary_data_npCmd reads on while packetFlag is 1.",
                 {{"start-date", &forms::date}, {"end-date", &forms::date}},
                 [](const Args& a) {
                     MessageBuffer m;
                     Outcome o = outcome(get_diary_dataCmd(m.text, a[0].c_str(), a[1].c_str()), m);
                     // The daily totals are read only for result 1.
                     if (o.result == 1)
                         readDiary(o);
                     return o;
                 }},
                {"get_diary_data_npCmd",
                 "Reads the next packet of daily totals, after get_diary_dataCmd printed packetFlag 1.",
                 {},
                 [](const Args&) {
                     // Continues the date range of the preceding get_diary_dataCmd.
                     Outcome o = runPlain(get_diary_data_npCmd);
                     if (o.result == 1)
                         readDiary(o);
                     return o;
                 }},
                {"get_diary_dataCmd_usb",
                 "As get_diary_dataCmd, but prints the packet's first day record as the device sent it, in hex "
                 "(192 bytes), as it goes to the removable disk.",
                 {{"start-date", &forms::date}, {"end-date", &forms::date}},
                 [](const Args& a) {
                     MessageBuffer m;
                     // rawDiary prints the first 192 bytes of this buffer.
                     char out[1024] = {};
                     return rawDiary(get_diary_dataCmd_usb(m.text, a[0].c_str(), a[1].c_str(), out), m, out);
                 }},
                {"get_diary_data_npCmd_usb",
                 "Reads the next packet of get_diary_dataCmd_usb, in hex.",
                 {},
                 [](const Args&) {
                     MessageBuffer m;
                     char out[1024] = {};
                     return rawDiary(get_diary_data_npCmd_usb(m.text, out), m, out);
                 }},
                {"getUsbinvInfo",
                 "Reads the invoice details of the pending declaration ending on this date for the removable "
                 "disk, in hex; getUsbinvInfo_Np reads on while usb_packetFlag is 1.",
                 {{"date", &forms::date}},
                 [](const Args& a) {
                     MessageBuffer m;
                     // rawDisk prints as many bytes of this buffer as usb_datalen gives.
                     char out[1024] = {};
                     return rawDisk(getUsbinvInfo(m.text, a[0].c_str(), out), m, out);
                 }},
                {"getUsbinvInfo_Np",
                 "Reads the next packet of getUsbinvInfo, in hex.",
                 {},
                 [](const Args&) {
                     MessageBuffer m;
                     char out[1024] = {};
                     return rawDisk(getUsbinvInfo_Np(m.text, out), m, out);
                 }},
            }};
}

} // namespace varnox_cli
