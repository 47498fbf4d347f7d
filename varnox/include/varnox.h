// SPDX-License-Identifier: MIT
/*
 * varnox — command library for the tax-control device.
 *
 * Every command is a plain C function returning a 32-bit result (1 success, 0 failure, some commands 2..6
 * for particular device statuses). Texts are NUL-terminated GBK bytes. The caller owns every buffer:
 *  - msg: a zero-filled buffer of at least 37 bytes; empty after success, the device status text after failure.
 *  - out: a buffer sized for the longest value of the key or command.
 * Values parsed from an answer are kept in the library's result store and read with the *_element getters
 * (1 found and not empty, 0 otherwise). Commands must be called from one thread at a time.
 */
#ifndef VARNOX_H
#define VARNOX_H

#include <stdint.h>

#if defined(VARNOX_BUILDING)
#define VARNOX_API __attribute__((visibility("default")))
#else
#define VARNOX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the waiting thread about every 20 ms while a read waits; NULL turns it off. */
VARNOX_API void varnox_set_idle_hook(void (*hook)(void));

/*
 * Gives up the wait of the command in progress (called from the idle hook, e.g. by the operator's "cancel"):
 * the command returns 0 with the communication-failure message at its next wait slice, the line is drained of
 * late bytes, and the next command first checks the line is in step. Without a command waiting it does nothing.
 */
VARNOX_API void varnox_cancel(void);

/*
 * Link settings. They return 1 when applied and 0 when refused; a refused call changes nothing.
 *
 * varnox_set_trace: writes every frame sent to the device and every block received from it to the file at
 * `path`, one line each: local time with milliseconds, the port ("com1", "usb:<node>"), ">" sent or "<"
 * received, the bytes in hex, and after "|" the decoded command or answer tag, status and lengths (a receive
 * that got nothing says so, with the time it waited). PINs and operator passwords are shown as "**", in the
 * hex and in the text, together with the checksum of the frame or packet that carries them. The file is
 * appended to, created readable by its owner only, and rotates: before a line would take it past `maxBytes`
 * it becomes "<path>.1" (replacing an older one) and a new file starts. maxBytes <= 0 takes 4 MiB; less than
 * 4096 is raised to 4096. path NULL or "" turns the trace off (result 1). Result 0: the file cannot be opened,
 * and the trace is off. The trace is off by default; the environment variable VARNOX_TRACE=<path> (limit in
 * VARNOX_TRACE_MAX_BYTES) turns it on when the library loads, and a later call replaces that.
 *
 * varnox_set_usb_timing: how the USB link waits for answers, taken at the next device_onlineCmd that opens
 * the USB link. VARNOX_USB_WAIT_PAUSES (the default, with 100, 80 and 10 ms): a pause before every write, a
 * pause of the reader before each read of the node, and a pause before collected bytes are handed over; each
 * 0 to 5000 ms, else refused. VARNOX_USB_WAIT_DRIVER: no pauses; the link's reader keeps a read of the
 * node pending and hands its bytes over as they arrive; a command waits up to its timeout for the first, and
 * the answer ends when it holds a complete "OK" packet or when no byte follows within 50 ms (the pause values
 * are not examined). Any other mode is refused.
 */
#define VARNOX_USB_WAIT_PAUSES 0
#define VARNOX_USB_WAIT_DRIVER 1
VARNOX_API int32_t varnox_set_trace(const char* path, int32_t maxBytes);
VARNOX_API int32_t varnox_set_usb_timing(int32_t mode, int32_t beforeWriteMs, int32_t pollMs, int32_t beforeAnswerMs);

/*
 * varnox_map_port: the device path that the serial port name "comN" opens at the next device_onlineCmd
 * ("com3" -> "/dev/ttyUSB0"); a program hands its port settings over here. path NULL or "" removes the name's
 * mapping; name NULL removes every mapping (result 1). Result 0: the name is not "comN". A name without a
 * mapping opens the path in the environment variable VARNOX_COMN (tools and tests set it), else /dev/ttyS<N-1>.
 */
VARNOX_API int32_t varnox_map_port(const char* name, const char* path);

/* Device and setup */
VARNOX_API int32_t device_onlineCmd(char* msg, const char* port);
VARNOX_API int32_t Begin_Init(char* msg);
VARNOX_API int32_t device_initCmd(char* msg);
VARNOX_API int32_t get_machine_infCmd(char* msg);
VARNOX_API int32_t get_machine_inf_element(const char* name, char* out);
VARNOX_API int32_t get_user_infCmd(char* msg);
VARNOX_API int32_t get_user_inf_element(const char* name, char* out);
VARNOX_API int32_t get_tax_infCmd(char* msg);
VARNOX_API int32_t get_tax_inf_element(const char* name, char* out);
VARNOX_API int32_t get_timeCmd(char* msg, char* out);
VARNOX_API int32_t set_timeCmd(char* msg, const char* date, const char* time);
VARNOX_API int32_t get_device_stateCmd(char* msg, char* out);
VARNOX_API int32_t verify_pinCmd(char* msg, const char* pin);

/* Invoice stock */
VARNOX_API int32_t deliver_invoiceCmd(char* msg);
VARNOX_API int32_t send_deliver_invCmd(char* msg);
VARNOX_API int32_t get_deliver_inv_inf_element(const char* name, char* out);
VARNOX_API int32_t input_invoiceCmd(char* msg, const char* recordIndex);
VARNOX_API int32_t input_invoice_infCmd(char* msg, const char* startDate, const char* endDate);
VARNOX_API int32_t get_card_inv_infCmd(char* msg);
VARNOX_API int32_t get_card_inv_inf_element(const char* name, char* out);
VARNOX_API int32_t delete_cardinv_infCmd(char* msg, const char* invoiceCode, const char* startNo, const char* endNo);
VARNOX_API int32_t get_inv_vol_infCmd(char* msg, const char* rollNo);
VARNOX_API int32_t get_inv_vol_inf_element(const char* name, char* out);
VARNOX_API int32_t Get_invCode(char* msg, char* out);
VARNOX_API int32_t IsOk_current_inv(const char* invoiceNo, char* msg);

/* Invoice issuing */
VARNOX_API int32_t send_current_invCmd(char* msg, char* invoiceCode, char* invoiceNo);
VARNOX_API int32_t make_normal_invoiceCmd(char* msg, const char* record);
VARNOX_API int32_t make_normal_invoiceCmd_fuhe(char* msg, const char* record);
VARNOX_API int32_t make_return_invoiceCmd(char* msg, const char* record);
VARNOX_API int32_t make_return_invoiceCmd_fuhe(char* msg, const char* record);
VARNOX_API int32_t get_make_normal_invoice_returnData_element(const char* name, char* out);
VARNOX_API int32_t abolish_invoiceCmd(char* msg);
VARNOX_API int32_t Get_watercode(char* msg, char* out);

/* Declaration and data retrieval */
VARNOX_API int32_t Choice_Device(char* msg, int32_t medium);
VARNOX_API int32_t tax_declareCmd(char* msg, const char* endDate);
VARNOX_API int32_t InvMxinPut(char* msg, const char* date);
VARNOX_API int32_t change_cardCmd(char* msg);
VARNOX_API int32_t stop_sendCmd(char* msg);
VARNOX_API int32_t tax_endCmd(char* msg);
VARNOX_API int32_t get_declare_dataCmd(char* msg, const char* date, int32_t ignored);
VARNOX_API int32_t get_declare_data_npCmd(char* msg);
VARNOX_API int32_t get_declare_data_element(const char* name, char* out);
VARNOX_API int32_t Get_Declare_Start(char* msg, char* out);
VARNOX_API int32_t getDeclareEndDate(char* msg, int32_t* pendingFlag, char* out);
VARNOX_API int32_t get_invdata_numberCmd(char* msg, const char* startNo, const char* endNo);
VARNOX_API int32_t get_invdata_number_npCmd(char* msg);
VARNOX_API int32_t get_invdata_number_element(const char* name, char* out);
VARNOX_API int32_t get_invdata_timeCmd(char* msg, const char* startDate, const char* endDate);
VARNOX_API int32_t get_invdata_timeCmd_ceshi(char* msg, const char* startDate, const char* endDate, char* out);
VARNOX_API int32_t get_invdata_time_npCmd(char* msg);
VARNOX_API int32_t get_invdata_time_npCmd_ceshi(char* msg, char* out);
VARNOX_API int32_t get_invdata_time_element(const char* name, char* out);
VARNOX_API int32_t get_diary_dataCmd(char* msg, const char* startDate, const char* endDate);
VARNOX_API int32_t get_diary_dataCmd_usb(char* msg, const char* startDate, const char* endDate, char* out);
VARNOX_API int32_t get_diary_data_npCmd(char* msg);
VARNOX_API int32_t get_diary_data_npCmd_usb(char* msg, char* out);
VARNOX_API int32_t get_diary_data_element(const char* name, char* out);
VARNOX_API int32_t getUsbinvInfo(char* msg, const char* date, char* out);
VARNOX_API int32_t getUsbinvInfo_Np(char* msg, char* out);
VARNOX_API int32_t getUsbinvInfo_elemnt(const char* key, char* out);

/* Inspection, card and operator */
VARNOX_API int32_t check_dataCmd(char* msg, const char* startDate, const char* endDate);
VARNOX_API int32_t adjust_timeCmd(char* msg, const char* time);
VARNOX_API int32_t Machine_Check(char* msg);
VARNOX_API int32_t Get_CheckInfo(void* ignored, char* out);
VARNOX_API int32_t Get_AllTime(char* out, char* msg);
VARNOX_API int32_t In_TidCmd(char* msg);
VARNOX_API int32_t get_AfterCheckstate(void);
VARNOX_API int32_t update_user_infCmd(char* msg);
VARNOX_API int32_t Get_Affair_Date(const char* startDate, const char* endDate, char* msg);
VARNOX_API int32_t Get_Affair_Date_Np(char* msg);
VARNOX_API int32_t Get_Affair_Element(const char* name, char* out);
VARNOX_API int32_t User_Enter(const char* operatorText, char* msg);
VARNOX_API int32_t Get_UsrLogin_Element(const char* name, char* out);
VARNOX_API int32_t User_Add(const char* operatorRecord, char* msg);
VARNOX_API int32_t User_Del(const char* operatorCode, char* msg);
VARNOX_API int32_t User_Mod(const char* operatorRecord, char* msg);
VARNOX_API int32_t Get_UsrInfo(char* msg);
VARNOX_API int32_t Get_UsrInfo_Np(char* msg);
VARNOX_API int32_t Get_UsrInfo_Element(const char* name, char* out);

#ifdef __cplusplus
} /* extern "C" */

/* The serial port of the device link: 9600 baud 8N1 raw, DTR raised. */
class VARNOX_API CCommCtrl {
  public:
    CCommCtrl();
    CCommCtrl(const CCommCtrl& other);
    CCommCtrl& operator=(const CCommCtrl& other);
    virtual ~CCommCtrl();

    int openSerialPort(const char* name);
    /* Opens the node at devicePath; the port keeps `name` ("com1") as its name. */
    int openSerialPort(const char* name, const char* devicePath);
    void closeSerialPort();
    int enableReceiveTimeout(unsigned timeoutMs);
    int readData(unsigned char* buf, int n);
    /* Stops after 2000 bytes, the size of the library's receive buffer. */
    int recvData(unsigned char* buf, int interByteMs, int firstByteMs);
    int writeData(const unsigned char* buf, int n);

  protected:
    int handle_;     /* file descriptor; -1 when closed (0 is a valid descriptor here) */
    int32_t isOpen_; /* 1 while open */
    char portName_[20];
    /* read timeouts: a read of k bytes waits at most totalMs_ + k * perByteMs_ in all and gapMs_ between
       bytes; gapMs_ < 0 means no limit between bytes, and all three 0 returns at once */
    int gapMs_;
    int perByteMs_;
    int totalMs_;
};
#endif

#endif /* VARNOX_H */
