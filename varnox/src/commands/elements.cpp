// SPDX-License-Identifier: MIT
// The element getters: each reads its family's keys from the result store and never talks to the device.
#include "commands/command_support.h"
#include "varnox.h"

namespace varnox {

int readElement(std::string_view prefix, const char* name, char* out)
{
    // The key is the prefix followed by name; a null name looks up the prefix alone.
    std::string key(prefix);
    if (name)
        key.append(name);
    auto value = deviceContext().store.get(key);
    // A missing key and a stored empty value both give 0 and leave out untouched.
    if (!value || value->empty())
        return 0;
    // With a null out nothing is written, yet the result is still 1.
    copyOut(out, *value);
    return 1;
}

} // namespace varnox

using varnox::readElement;

extern "C" {

// Each getter differs only in its prefix, with name as the rest of the stored key:
// Get_Affair_Element with "class1" reads "affair_class1".
int32_t get_deliver_inv_inf_element(const char* name, char* out) { return readElement("deliver_inv_", name, out); }
int32_t get_make_normal_invoice_returnData_element(const char* name, char* out)
{
    return readElement("stucMakeOrReInvReturnData_", name, out);
}
int32_t get_machine_inf_element(const char* name, char* out) { return readElement("machineInfo_", name, out); }
int32_t get_user_inf_element(const char* name, char* out) { return readElement("userInfo_", name, out); }
int32_t get_tax_inf_element(const char* name, char* out) { return readElement("tax_inf_", name, out); }
int32_t get_inv_vol_inf_element(const char* name, char* out) { return readElement("get_inv_vol_inf_", name, out); }
int32_t get_declare_data_element(const char* name, char* out) { return readElement("get_declare_data_", name, out); }
int32_t get_invdata_number_element(const char* name, char* out)
{
    return readElement("get_invdata_number_", name, out);
}
int32_t get_invdata_time_element(const char* name, char* out) { return readElement("get_invdata_time_", name, out); }
int32_t get_diary_data_element(const char* name, char* out) { return readElement("get_diary_data_", name, out); }
int32_t get_card_inv_inf_element(const char* name, char* out) { return readElement("card_inv_", name, out); }
// Reads the keys that storeAffairs writes, such as recordNumber, class1 or Result1.
int32_t Get_Affair_Element(const char* name, char* out) { return readElement("affair_", name, out); }
int32_t Get_UsrLogin_Element(const char* name, char* out) { return readElement("login_", name, out); }
int32_t Get_UsrInfo_Element(const char* name, char* out) { return readElement("usrinfo_", name, out); }
// The empty prefix makes key the whole stored key, so it reaches every family's values, for
// example "affair_recordNumber".
int32_t getUsbinvInfo_elemnt(const char* key, char* out) { return readElement("", key, out); }

} // extern "C"
