/* qkRN.dll: the café host bridge, for callers.
 *
 * Every export uses the Windows standard calling convention, takes a pointer
 * to a caller-owned record of fixed size (GetMember takes three arguments)
 * and returns a 32-bit result. Texts are ANSI, code page 936 (GBK).
 *
 * Sections: registration; the fifteen one-way exports; the queries with
 * replies (GetActivation, qkhcbGetSomeStr, GetDATAttr); the member list
 * (GetMember). Each gives its record sizes, its records as packed structs
 * (named fields where the host names them, byte arrays for what passes
 * through unread) and compile-time checks of every size and offset.
 * The header compiles as C (C99 and later) and as C++, for 32-bit Windows
 * callers only.
 *
 * GetLastCallStatus, at the end, tells what the calling thread's last call
 * of any other export came to: answered, not registered, no window, the
 * send failed, timed out, a bad argument, and so on. */
#ifndef QKRN_H
#define QKRN_H

/* The DLL is a 32-bit (x86) module: a 64-bit process cannot load it, and
 * would only find out at link or load time. */
#if defined(_WIN64)
#error "qkrn.h: qkRN.dll is 32-bit only; build the caller as a 32-bit (x86) Windows program"
#endif

#include <stddef.h>
#include <stdint.h>

/* The library's version, the same as the DLL's version resource gives:
 * major.minor.patch.tweak, and as one number for #if tests
 * (QKRN_VERSION >= QKRN_MAKE_VERSION(1, 1, 0, 0)). Filled in by the build. */
#define QKRN_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
#define QKRN_VERSION_MINOR @PROJECT_VERSION_MINOR@
#define QKRN_VERSION_PATCH @PROJECT_VERSION_PATCH@
#define QKRN_VERSION_TWEAK @PROJECT_VERSION_TWEAK@
#define QKRN_VERSION_STRING "@PROJECT_VERSION@"
#define QKRN_MAKE_VERSION(major, minor, patch, tweak) \
  (((major) << 24) | ((minor) << 16) | ((patch) << 8) | (tweak))
#define QKRN_VERSION \
  QKRN_MAKE_VERSION(QKRN_VERSION_MAJOR, QKRN_VERSION_MINOR, QKRN_VERSION_PATCH, QKRN_VERSION_TWEAK)

#if defined(_WIN32)
#define QKRN_CALL __stdcall
#else
#define QKRN_CALL
#endif

/* Compile-time checks of the record layouts, in C and C++. */
#ifndef QKRN_STATIC_ASSERT
#if defined(__cplusplus)
#define QKRN_STATIC_ASSERT(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QKRN_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#else
/* Before C11: an array type of negative size stops the build. */
#define QKRN_ASSERT_NAME2(line) qkrn_static_assert_##line
#define QKRN_ASSERT_NAME(line) QKRN_ASSERT_NAME2(line)
#define QKRN_STATIC_ASSERT(cond, what) typedef char QKRN_ASSERT_NAME(__LINE__)[(cond) ? 1 : -1]
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Registration ------------------------------------------------------
 * RegisterToQK hands the 491-byte registration record, unread, to the
 * host's helper window (cashier side first, else server side) and returns
 * the helper's answer word, 0 when no window answered. After its first send
 * the gated exports send too. */
#define QKRN_REGISTER_SIZE 491

#pragma pack(push, 1)
/* Its layout is agreed between the caller and the host. */
typedef struct QkrnRegisterRecord {
  uint8_t bytes[QKRN_REGISTER_SIZE];
} QkrnRegisterRecord;
#pragma pack(pop)

QKRN_STATIC_ASSERT(sizeof(QkrnRegisterRecord) == QKRN_REGISTER_SIZE, "registration record: 491 bytes");

int32_t QKRN_CALL RegisterToQK(const void* record);
/* ---- end of the registration ---- */

/* ---- One-way forwarding exports ---------------------------------------
 * Each hands its record, unchanged, to one of the host's helper windows and
 * returns the helper's answer word; AIOBrushCard and AIOBrushSecond return
 * the send status instead (nonzero when the helper handled the message in
 * time). 0 when nothing was sent, the send failed or the helper was late.
 * All but GetSomeThing and qkhcbAddCharge send nothing before RegisterToQK.
 * Text fields need no NUL when full. */

#define QKRN_CARD_NUMBER_SIZE 31
#define QKRN_CARD_SIZE 167
#define QKRN_SCAN_SERVER_IP_SIZE 128
#define QKRN_POLICE_IP_SIZE 32
#define QKRN_POLICE_PORT_SIZE 12
#define QKRN_POLICE_AREA_CODE_SIZE 9
#define QKRN_APPUP_SIZE 214
#define QKRN_AIO_SECOND_SIZE 751
#define QKRN_SCAN_SERVER_SIZE 129
#define QKRN_POLICE_CENTER_SIZE 54
#define QKRN_NONLICET_USER_SIZE 307
#define QKRN_CONTROL_SIZE 35
#define QKRN_ADD_MEMBER_SIZE 167
#define QKRN_ONLINE_SIZE 31
#define QKRN_SOME_THING_SIZE 516
#define QKRN_BRUSH_SECOND_SIZE 751
#define QKRN_CHARGE_SIZE 208

#pragma pack(push, 1)

/* Records that begin with a card number: BrushCardInfoToQK, ActivationCard,
 * AppDownMachine, AIOBrushCard (167 bytes), AppUpMachine (214),
 * AIOBrushSecond (751). The rest is the host's and is passed through. */
typedef struct QkrnCardRecord {
  char scard[QKRN_CARD_NUMBER_SIZE];
  uint8_t rest[QKRN_CARD_SIZE - QKRN_CARD_NUMBER_SIZE];
} QkrnCardRecord;

typedef struct QkrnAppUpRecord {
  char scard[QKRN_CARD_NUMBER_SIZE];
  uint8_t rest[QKRN_APPUP_SIZE - QKRN_CARD_NUMBER_SIZE];
} QkrnAppUpRecord;

typedef struct QkrnAioSecondRecord {
  char scard[QKRN_CARD_NUMBER_SIZE];
  uint8_t rest[QKRN_AIO_SECOND_SIZE - QKRN_CARD_NUMBER_SIZE];
} QkrnAioSecondRecord;

/* SetScanServerIP. IsOpen: 0 off, anything else on. */
typedef struct QkrnScanServerRecord {
  char ServerIP[QKRN_SCAN_SERVER_IP_SIZE];
  uint8_t IsOpen;
} QkrnScanServerRecord;

/* SetPoliceCenterInfo: three texts, each NUL-terminated within its field. */
typedef struct QkrnPoliceCenterRecord {
  char IP[QKRN_POLICE_IP_SIZE];
  char Port[QKRN_POLICE_PORT_SIZE];
  char AreaCode[QKRN_POLICE_AREA_CODE_SIZE];
  uint8_t IsOpen;
} QkrnPoliceCenterRecord;

/* Records passed through whole; their layout is the host's. */
typedef struct QkrnNonlicetUserRecord { uint8_t bytes[QKRN_NONLICET_USER_SIZE]; } QkrnNonlicetUserRecord;
typedef struct QkrnControlRecord { uint8_t bytes[QKRN_CONTROL_SIZE]; } QkrnControlRecord;
typedef struct QkrnAddMemberRecord { uint8_t bytes[QKRN_ADD_MEMBER_SIZE]; } QkrnAddMemberRecord;
typedef struct QkrnOnlineRecord { uint8_t bytes[QKRN_ONLINE_SIZE]; } QkrnOnlineRecord;
typedef struct QkrnSomeThingRecord { uint8_t bytes[QKRN_SOME_THING_SIZE]; } QkrnSomeThingRecord;
typedef struct QkrnBrushSecondRecord { uint8_t bytes[QKRN_BRUSH_SECOND_SIZE]; } QkrnBrushSecondRecord;
typedef struct QkrnChargeRecord { uint8_t bytes[QKRN_CHARGE_SIZE]; } QkrnChargeRecord;

#pragma pack(pop)

QKRN_STATIC_ASSERT(sizeof(QkrnCardRecord) == QKRN_CARD_SIZE, "card record: 167 bytes");
QKRN_STATIC_ASSERT(sizeof(QkrnAppUpRecord) == QKRN_APPUP_SIZE, "AppUpMachine record: 214 bytes");
QKRN_STATIC_ASSERT(sizeof(QkrnAioSecondRecord) == QKRN_AIO_SECOND_SIZE, "AIOBrushSecond record: 751 bytes");
QKRN_STATIC_ASSERT(offsetof(QkrnCardRecord, scard) == 0 && offsetof(QkrnCardRecord, rest) == 31, "scard at 0");
QKRN_STATIC_ASSERT(offsetof(QkrnAppUpRecord, scard) == 0 && offsetof(QkrnAppUpRecord, rest) == 31, "scard at 0");
QKRN_STATIC_ASSERT(offsetof(QkrnAioSecondRecord, scard) == 0 && offsetof(QkrnAioSecondRecord, rest) == 31, "scard at 0");
QKRN_STATIC_ASSERT(sizeof(QkrnScanServerRecord) == QKRN_SCAN_SERVER_SIZE, "SetScanServerIP record: 129 bytes");
QKRN_STATIC_ASSERT(offsetof(QkrnScanServerRecord, ServerIP) == 0, "ServerIP at 0");
QKRN_STATIC_ASSERT(offsetof(QkrnScanServerRecord, IsOpen) == 128, "IsOpen at 128");
QKRN_STATIC_ASSERT(sizeof(QkrnPoliceCenterRecord) == QKRN_POLICE_CENTER_SIZE, "SetPoliceCenterInfo record: 54 bytes");
QKRN_STATIC_ASSERT(offsetof(QkrnPoliceCenterRecord, IP) == 0, "IP at 0");
QKRN_STATIC_ASSERT(offsetof(QkrnPoliceCenterRecord, Port) == 32, "Port at 32");
QKRN_STATIC_ASSERT(offsetof(QkrnPoliceCenterRecord, AreaCode) == 44, "AreaCode at 44");
QKRN_STATIC_ASSERT(offsetof(QkrnPoliceCenterRecord, IsOpen) == 53, "IsOpen at 53");
QKRN_STATIC_ASSERT(sizeof(QkrnNonlicetUserRecord) == 307, "NonlicetUserInfoToQK record: 307 bytes");
QKRN_STATIC_ASSERT(sizeof(QkrnControlRecord) == 35, "SMControl record: 35 bytes");
QKRN_STATIC_ASSERT(sizeof(QkrnAddMemberRecord) == 167, "AddMember record: 167 bytes");
QKRN_STATIC_ASSERT(sizeof(QkrnOnlineRecord) == 31, "GetOnline record: 31 bytes");
QKRN_STATIC_ASSERT(sizeof(QkrnSomeThingRecord) == 516, "GetSomeThing record: 516 bytes");
QKRN_STATIC_ASSERT(sizeof(QkrnBrushSecondRecord) == 751, "BrushSecond record: 751 bytes");
QKRN_STATIC_ASSERT(sizeof(QkrnChargeRecord) == 208, "qkhcbAddCharge record: 208 bytes");

int32_t QKRN_CALL BrushCardInfoToQK(const QkrnCardRecord* record);
int32_t QKRN_CALL NonlicetUserInfoToQK(const QkrnNonlicetUserRecord* record);
int32_t QKRN_CALL SMControl(const QkrnControlRecord* record);
int32_t QKRN_CALL AddMember(const QkrnAddMemberRecord* record);
int32_t QKRN_CALL ActivationCard(const QkrnCardRecord* record);
int32_t QKRN_CALL GetOnline(const QkrnOnlineRecord* record);
int32_t QKRN_CALL GetSomeThing(const QkrnSomeThingRecord* record);
int32_t QKRN_CALL BrushSecond(const QkrnBrushSecondRecord* record);
int32_t QKRN_CALL qkhcbAddCharge(const QkrnChargeRecord* record);
int32_t QKRN_CALL AppUpMachine(const QkrnAppUpRecord* record);
int32_t QKRN_CALL AppDownMachine(const QkrnCardRecord* record);
int32_t QKRN_CALL SetScanServerIP(const QkrnScanServerRecord* record);
int32_t QKRN_CALL AIOBrushCard(const QkrnCardRecord* record);
int32_t QKRN_CALL AIOBrushSecond(const QkrnAioSecondRecord* record);
int32_t QKRN_CALL SetPoliceCenterInfo(const QkrnPoliceCenterRecord* record);
/* ---- end of the forwarding exports ---- */

/* ---- Queries with replies ---------------------------------------------
 * The library puts its reply token (decimal digits and a NUL) into the
 * record it sends, and afterwards rewrites the caller's record from the
 * host's reply. Texts need no NUL when they fill their field. */

#define QKRN_ACTIVATION_SIZE 1804
/* The activation record's text fields. */
#define QKRN_ACTIVATION_CBIDCARD_SIZE 31
#define QKRN_ACTIVATION_SCARDID_SIZE 31
#define QKRN_ACTIVATION_ITEM2_SIZE 19
#define QKRN_ACTIVATION_ITEM3_SIZE 51
#define QKRN_ACTIVATION_SIDCARD_SIZE 31
#define QKRN_ACTIVATION_ITEM8_SIZE 11
#define QKRN_ACTIVATION_ITEM9_SIZE 256
#define QKRN_ACTIVATION_ITEM10_SIZE 51
#define QKRN_ACTIVATION_ITEM11_SIZE 22
#define QKRN_ACTIVATION_ITEM12_SIZE 256
#define QKRN_ACTIVATION_ITEM14_SIZE 11
#define QKRN_ACTIVATION_SLOTS 10
#define QKRN_ACTIVATION_SLOT_SIZE 101
#define QKRN_TEXT_QUERY_SIZE 772
#define QKRN_TEXT_QUERY_REQUEST_SIZE 512
#define QKRN_TEXT_QUERY_ANSWER_SIZE 260
#define QKRN_ATTR_SIZE 1014
#define QKRN_ATTR_SLOTS 10
#define QKRN_ATTR_SLOT_SIZE 101

#pragma pack(push, 1)

/* GetActivation. On return (once registered) the record holds cbIDCard and
 * the reply's items: item n fills the field named itemN (item 1 sCardID,
 * item 6 sIDCard, items 16 to 25 the ten slots); everything else is zero.
 * Integers are little-endian, at the offsets given, aligned or not. */
typedef struct QkrnActivationRecord {
  char cbIDCard[QKRN_ACTIVATION_CBIDCARD_SIZE]; /*    0 */
  char sCardID[QKRN_ACTIVATION_SCARDID_SIZE];   /*   31: sent as the reply token */
  char item2[QKRN_ACTIVATION_ITEM2_SIZE];       /*   62 */
  char item3[QKRN_ACTIVATION_ITEM3_SIZE];       /*   81 */
  int32_t item4;                                /*  132 */
  int32_t item5;                                /*  136 */
  char sIDCard[QKRN_ACTIVATION_SIDCARD_SIZE];   /*  140: item 6 */
  int32_t item7;                                /*  171 */
  char item8[QKRN_ACTIVATION_ITEM8_SIZE];       /*  175 */
  char item9[QKRN_ACTIVATION_ITEM9_SIZE];       /*  186 */
  char item10[QKRN_ACTIVATION_ITEM10_SIZE];     /*  442 */
  char item11[QKRN_ACTIVATION_ITEM11_SIZE];     /*  493 */
  char item12[QKRN_ACTIVATION_ITEM12_SIZE];     /*  515 */
  int32_t item13;                               /*  771 */
  char item14[QKRN_ACTIVATION_ITEM14_SIZE];     /*  775 */
  char slots[QKRN_ACTIVATION_SLOTS][QKRN_ACTIVATION_SLOT_SIZE]; /* 786: items 16..25 */
  uint8_t reserved[4]; /* 1796: zero on return */
  int32_t item15;      /* 1800 */
} QkrnActivationRecord;

/* qkhcbGetSomeStr: the request as the caller wrote it, and the answer area
 * (the reply token going out; the reply text and a NUL coming back). */
typedef struct QkrnTextQueryBuffer {
  uint8_t request[QKRN_TEXT_QUERY_REQUEST_SIZE]; /*   0 */
  char answer[QKRN_TEXT_QUERY_ANSWER_SIZE];      /* 512 */
} QkrnTextQueryBuffer;

/* GetDATAttr: ten attribute texts of up to 100 characters and a NUL. */
typedef struct QkrnAttrBuffer {
  char slots[QKRN_ATTR_SLOTS][QKRN_ATTR_SLOT_SIZE]; /*    0 */
  uint8_t reserved[4];                             /* 1010: untouched */
} QkrnAttrBuffer;

#pragma pack(pop)

QKRN_STATIC_ASSERT(sizeof(QkrnActivationRecord) == QKRN_ACTIVATION_SIZE, "activation record: 1804 bytes");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, cbIDCard) == 0, "cbIDCard at 0");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, sCardID) == 31, "sCardID at 31");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item2) == 62, "item2 at 62");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item3) == 81, "item3 at 81");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item4) == 132, "item4 at 132");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item5) == 136, "item5 at 136");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, sIDCard) == 140, "sIDCard at 140");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item7) == 171, "item7 at 171");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item8) == 175, "item8 at 175");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item9) == 186, "item9 at 186");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item10) == 442, "item10 at 442");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item11) == 493, "item11 at 493");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item12) == 515, "item12 at 515");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item13) == 771, "item13 at 771");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item14) == 775, "item14 at 775");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, slots) == 786, "slots at 786");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, reserved) == 1796, "reserved at 1796");
QKRN_STATIC_ASSERT(offsetof(QkrnActivationRecord, item15) == 1800, "item15 at 1800");
QKRN_STATIC_ASSERT(sizeof(QkrnTextQueryBuffer) == QKRN_TEXT_QUERY_SIZE, "text query buffer: 772 bytes");
QKRN_STATIC_ASSERT(offsetof(QkrnTextQueryBuffer, request) == 0, "request at 0");
QKRN_STATIC_ASSERT(offsetof(QkrnTextQueryBuffer, answer) == 512, "answer at 512");
QKRN_STATIC_ASSERT(sizeof(QkrnAttrBuffer) == QKRN_ATTR_SIZE, "attribute buffer: 1014 bytes");
QKRN_STATIC_ASSERT(offsetof(QkrnAttrBuffer, slots) == 0, "slots at 0");
QKRN_STATIC_ASSERT(offsetof(QkrnAttrBuffer, reserved) == 1010, "reserved at 1010");

/* The answer word of the helper; the record is filled from the reply. */
int32_t QKRN_CALL GetActivation(QkrnActivationRecord* record);
/* The reply's length when it was copied into the answer area (at most 259
 * bytes, NUL after them), else 0. */
int32_t QKRN_CALL qkhcbGetSomeStr(QkrnTextQueryBuffer* buffer);
/* The reply's length when the slots were filled from it, else 0. Every
 * slot's first byte is NUL on return unless an item was put there. */
int32_t QKRN_CALL GetDATAttr(QkrnAttrBuffer* buffer);
/* ---- end of the queries with replies ---- */

/* ---- Member list ------------------------------------------------------
 * GetMember asks the host for its member list and copies the text into
 * buffer (capacity bytes; no NUL is added after the text). *length receives
 * the text's size in bytes on QKRN_MEMBER_COPIED and QKRN_MEMBER_TOO_SMALL
 * only. Any other result is the helper window's own answer, passed on.
 * A null length gives QKRN_MEMBER_NONE without asking the host. A null
 * buffer counts as one of no bytes: when there is a list, the call gives
 * QKRN_MEMBER_TOO_SMALL with *length set (a way to ask for the size). */
#define QKRN_MEMBER_COPIED 0    /* the text is in the buffer */
#define QKRN_MEMBER_NONE 1      /* not registered, no window, no or bad member file */
#define QKRN_MEMBER_TOO_SMALL 2 /* *length holds the size needed; nothing copied */

int32_t QKRN_CALL GetMember(void* buffer, int32_t capacity, int32_t* length);
/* ---- end of the member list ---- */

/* ---- Call status (qkRN 1.2.0.0 and later) -----------------------------
 * A result of 0 alone does not say why. GetLastCallStatus fills *status
 * with what the calling thread's last call of one of the twenty exports
 * above came to, and returns 0. It returns 1 when this thread has made no
 * such call (every field after size is then zero, outcome included), and -1
 * for a null pointer or a size other than sizeof(QkrnCallStatus) (nothing
 * is written then). It logs nothing, sends nothing and changes no status:
 * calling it twice gives the same answer. Each thread has its own status;
 * a thread's status goes when the thread ends.
 *
 * Outcomes, with what the call returned in result:
 *  ANSWERED         the helper handled the request in time; result is its
 *                   answer (GetMember: result 0, the list was copied; any
 *                   other result is the helper's own answer, 1 and 2
 *                   included, and nothing was copied, *length untouched;
 *                   the text queries: a reply was copied, or the helper
 *                   answered 0, no text)
 *  NOT_REGISTERED   refused before sending: no RegisterToQK has reached a
 *                   window in this process yet; register again
 *  NO_WINDOW        no helper window was found (host not running); nothing
 *                   was sent
 *  SEND_FAILED      the window is gone (a stale handle, sendError 1400) or
 *                   refused the message (a helper at a higher integrity
 *                   level, sendError 5): it never got the request
 *  TIMED_OUT        no answer within the wait, or the window was hung, or
 *                   any other failure of the send (sendError 1460 and
 *                   others): the host may still act on the request, so do
 *                   not repeat a card swipe blindly
 *  NO_REPLY         a query was answered, but no usable reply was left for
 *                   it (GetActivation: none, or fewer than two items; the
 *                   text queries: none, of another length than the answer,
 *                   or longer than the answer area); the record is as the
 *                   export leaves it then, result as it returns it
 *  BAD_ARGUMENT     the call stopped at its arguments (a null record,
 *                   GetMember's null length); nothing was sent
 *  BUFFER_TOO_SMALL GetMember: *length holds the size needed
 *  NO_MEMBER_FILE   GetMember: the host answered 0 but left no readable
 *                   member file (or the caller's folder is unknown, and
 *                   nothing was sent)
 * helperCode is the code sent (2552 for GetMember), 0 when nothing was
 * sent; window the handle it went to, 0 when none; sendError the failed
 * send's last error (0 when nothing was sent or the send got through);
 * elapsedMs the call's duration in milliseconds;
 * exportName the export's name, NUL-terminated. If the library could keep
 * no status for the thread (no thread-local slot or no memory for it), the
 * call itself is not affected and GetLastCallStatus returns 1. */
#define QKRN_STATUS_ANSWERED 0
#define QKRN_STATUS_NOT_REGISTERED 1
#define QKRN_STATUS_NO_WINDOW 2
#define QKRN_STATUS_SEND_FAILED 3
#define QKRN_STATUS_TIMED_OUT 4
#define QKRN_STATUS_NO_REPLY 5
#define QKRN_STATUS_BAD_ARGUMENT 6
#define QKRN_STATUS_BUFFER_TOO_SMALL 7
#define QKRN_STATUS_NO_MEMBER_FILE 8
#define QKRN_STATUS_EXPORT_NAME_SIZE 24
#define QKRN_CALL_STATUS_SIZE 52

#pragma pack(push, 1)
typedef struct QkrnCallStatus {
  uint32_t size;       /*  0: in: sizeof(QkrnCallStatus) */
  int32_t outcome;     /*  4: QKRN_STATUS_... */
  int32_t result;      /*  8: what the call returned */
  int32_t helperCode;  /* 12: the code sent, 2552 for GetMember; 0 when nothing was sent */
  uint32_t window;     /* 16: the window it went to; 0 when none */
  uint32_t sendError;  /* 20: the failed send's last error; 0 when nothing was sent or it got through */
  uint32_t elapsedMs;  /* 24: from the call's start to its return */
  char exportName[QKRN_STATUS_EXPORT_NAME_SIZE]; /* 28 */
} QkrnCallStatus;
#pragma pack(pop)

QKRN_STATIC_ASSERT(sizeof(QkrnCallStatus) == QKRN_CALL_STATUS_SIZE, "call status: 52 bytes");
QKRN_STATIC_ASSERT(offsetof(QkrnCallStatus, outcome) == 4, "outcome at 4");
QKRN_STATIC_ASSERT(offsetof(QkrnCallStatus, result) == 8, "result at 8");
QKRN_STATIC_ASSERT(offsetof(QkrnCallStatus, helperCode) == 12, "helperCode at 12");
QKRN_STATIC_ASSERT(offsetof(QkrnCallStatus, window) == 16, "window at 16");
QKRN_STATIC_ASSERT(offsetof(QkrnCallStatus, sendError) == 20, "sendError at 20");
QKRN_STATIC_ASSERT(offsetof(QkrnCallStatus, elapsedMs) == 24, "elapsedMs at 24");
QKRN_STATIC_ASSERT(offsetof(QkrnCallStatus, exportName) == 28, "exportName at 28");

int32_t QKRN_CALL GetLastCallStatus(QkrnCallStatus* status);
/* ---- end of the call status ---- */

#ifdef __cplusplus
}
#endif

#endif /* QKRN_H */
