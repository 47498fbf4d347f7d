// Data retrieval commands of varnox-cli; the raw variants print the bytes they received as hex.
#include "cli_command.h"
#include "varnox.h"

#include <cstdlib>

namespace varnox_cli {

namespace {

const std::vector<std::string> kInvoiceFields = {"openTimeNo",  "invNo",       "billTypeNo", "netPriceNo",
                                                 "waterCodeNo", "formerInvNo", "databufNo"};

std::vector<std::string> declarationFields()
{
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
    readFields(o, get_diary_data_element, {"packetFlag"});
    readRecords(o, get_diary_data_element, "recordNumber", {"dayDateNo", "invNumsNo", "reInvNumsNo", "invalidNo"});
}

void readInvoices(Outcome& o, Getter getter)
{
    readFields(o, getter, {"packetFlag"});
    readRecords(o, getter, "recordNumber", kInvoiceFields);
}

std::string element(Getter getter, const char* name)
{
    char value[64] = {};
    getter(name, value);
    return value;
}

long numberOf(Getter getter, const char* name) { return std::strtol(element(getter, name).c_str(), nullptr, 10); }

// The raw bytes a "_ceshi" variant copied: the whole records, 27 bytes each.
Outcome rawInvoices(int result, const MessageBuffer& m, const char* out)
{
    Outcome o = outcome(result, m);
    if (result == 1) {
        readFields(o, get_invdata_time_element, {"packetFlag", "recordNumber"});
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
        o.values.emplace_back("raw", hexText(out, 192));
    }
    return o;
}

Outcome rawDisk(int result, const MessageBuffer& m, const char* out)
{
    Outcome o = outcome(result, m);
    if (result == 1) {
        readFields(o, getUsbinvInfo_elemnt, {"usb_packetFlag", "usb_recordNumber", "usb_datalen"});
        auto n = static_cast<std::size_t>(numberOf(getUsbinvInfo_elemnt, "usb_datalen"));
        o.values.emplace_back("raw", hexText(out, n));
    }
    return o;
}

} // namespace

std::vector<CliCommand> retrievalCommands()
{
    return {
        {"get_declare_dataCmd",
         {"date"},
         [](const Args& a) {
             MessageBuffer m;
             Outcome o = outcome(get_declare_dataCmd(m.text, a[0].c_str(), 0), m);
             if (o.result == 1)
                 readFields(o, get_declare_data_element, declarationFields());
             return o;
         }},
        {"get_declare_data_npCmd",
         {},
         [](const Args&) { return runPlain(get_declare_data_npCmd, get_declare_data_element, declarationFields()); }},
        {"get_invdata_numberCmd",
         {"first number", "last number"},
         [](const Args& a) {
             MessageBuffer m;
             Outcome o = outcome(get_invdata_numberCmd(m.text, a[0].c_str(), a[1].c_str()), m);
             if (o.result == 1)
                 readInvoices(o, get_invdata_number_element);
             return o;
         }},
        {"get_invdata_number_npCmd",
         {},
         [](const Args&) {
             Outcome o = runPlain(get_invdata_number_npCmd);
             if (o.result == 1)
                 readInvoices(o, get_invdata_number_element);
             return o;
         }},
        {"get_invdata_timeCmd",
         {"start date", "end date"},
         [](const Args& a) {
             MessageBuffer m;
             Outcome o = outcome(get_invdata_timeCmd(m.text, a[0].c_str(), a[1].c_str()), m);
             if (o.result == 1)
                 readInvoices(o, get_invdata_time_element);
             return o;
         }},
        {"get_invdata_time_npCmd",
         {},
         [](const Args&) {
             Outcome o = runPlain(get_invdata_time_npCmd);
             if (o.result == 1)
                 readInvoices(o, get_invdata_time_element);
             return o;
         }},
        {"get_invdata_timeCmd_ceshi",
         {"start date", "end date"},
         [](const Args& a) {
             MessageBuffer m;
             char out[1024] = {};
             return rawInvoices(get_invdata_timeCmd_ceshi(m.text, a[0].c_str(), a[1].c_str(), out), m, out);
         }},
        {"get_invdata_time_npCmd_ceshi",
         {},
         [](const Args&) {
             MessageBuffer m;
             char out[1024] = {};
             return rawInvoices(get_invdata_time_npCmd_ceshi(m.text, out), m, out);
         }},
        {"get_diary_dataCmd",
         {"start date", "end date"},
         [](const Args& a) {
             MessageBuffer m;
             Outcome o = outcome(get_diary_dataCmd(m.text, a[0].c_str(), a[1].c_str()), m);
             if (o.result == 1)
                 readDiary(o);
             return o;
         }},
        {"get_diary_data_npCmd",
         {},
         [](const Args&) {
             Outcome o = runPlain(get_diary_data_npCmd);
             if (o.result == 1)
                 readDiary(o);
             return o;
         }},
        {"get_diary_dataCmd_usb",
         {"start date", "end date"},
         [](const Args& a) {
             MessageBuffer m;
             char out[1024] = {};
             return rawDiary(get_diary_dataCmd_usb(m.text, a[0].c_str(), a[1].c_str(), out), m, out);
         }},
        {"get_diary_data_npCmd_usb",
         {},
         [](const Args&) {
             MessageBuffer m;
             char out[1024] = {};
             return rawDiary(get_diary_data_npCmd_usb(m.text, out), m, out);
         }},
        {"getUsbinvInfo",
         {"date"},
         [](const Args& a) {
             MessageBuffer m;
             char out[1024] = {};
             return rawDisk(getUsbinvInfo(m.text, a[0].c_str(), out), m, out);
         }},
        {"getUsbinvInfo_Np",
         {},
         [](const Args&) {
             MessageBuffer m;
             char out[1024] = {};
             return rawDisk(getUsbinvInfo_Np(m.text, out), m, out);
         }},
    };
}

} // namespace varnox_cli
