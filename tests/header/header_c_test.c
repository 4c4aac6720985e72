/* The public header as a C caller sees it: it compiles as strict C, every
 * record has the size and every named field the offset that the host
 * expects, the result codes of GetMember hold their values, and each export
 * has the prototype a caller links against. Prints every mismatch. */
#include <stdio.h>
#include <string.h>

#include "qkrn.h"

/* One comparison of a compiled value with the expected one. Sizes, offsets, constants and
   prototype matches are all brought to unsigned long, so that one loop and one print format serve
   every table. */
struct Check {
  /* Printed with a mismatch; the macros below build it from the checked expression's own source
     text. */
  const char* what;
  /* What this compiler makes of the header. */
  unsigned long got;
  /* The number the host's layout or the build demands, written out by hand or passed in by the
     build, never derived from the header itself. */
  unsigned long want;
};

/* The # operator turns the argument into text, so SIZE(QkrnCardRecord, 167) prints as
   "QkrnCardRecord" when it fails. */
#define SIZE(T, n) {#T, (unsigned long)sizeof(T), n}
/* Neighbouring literals join into one, giving names such as "QkrnCardRecord.scard". The offset
   shows padding or a moved field even where the record's total size still comes out right. */
#define OFF(T, m, n) {#T "." #m, (unsigned long)offsetof(T, m), n}
/* The null pointer is never followed, because sizeof only looks at the operand's type. The member
   may also be an array element: slots[0] gives the width of one slot, 101, while slots gives all
   ten, 1010. */
#define WIDTH(T, m, n) {"width of " #T "." #m, (unsigned long)sizeof(((T*)0)->m), n}
/* # takes the argument before macro expansion, so a failure names QKRN_REGISTER_SIZE and not the
   number behind it. The cast also takes comparisons, which yield 1 or 0. */
#define VALUE(v, n) {#v, (unsigned long)(v), n}

/* Every entry is a constant expression, as C demands for a static table, so a wrong layout still
   compiles and is reported at run time with all the others. Offset and width together prove a
   record has no gaps: in the activation record sCardID starts at 31 and is 31 wide, so item2 must
   start at 62, and so on until item15 at 1800 plus 4 ends at the full 1804. Fields such as item7,
   4 bytes at offset 171, hold that place only in a packed record. A new field needs its OFF and
   WIDTH here and a new SIZE. */
static const struct Check kChecks[] = {
    /* records and their sizes */
    VALUE(QKRN_REGISTER_SIZE, 491),
    SIZE(QkrnRegisterRecord, 491),
    SIZE(QkrnCardRecord, 167),
    SIZE(QkrnAppUpRecord, 214),
    SIZE(QkrnAioSecondRecord, 751),
    SIZE(QkrnScanServerRecord, 129),
    SIZE(QkrnPoliceCenterRecord, 54),
    SIZE(QkrnNonlicetUserRecord, 307),
    SIZE(QkrnControlRecord, 35),
    SIZE(QkrnAddMemberRecord, 167),
    SIZE(QkrnOnlineRecord, 31),
    SIZE(QkrnSomeThingRecord, 516),
    SIZE(QkrnBrushSecondRecord, 751),
    SIZE(QkrnChargeRecord, 208),
    SIZE(QkrnActivationRecord, 1804),
    SIZE(QkrnTextQueryBuffer, 772),
    SIZE(QkrnAttrBuffer, 1014),
    /* card number records */
    OFF(QkrnCardRecord, scard, 0), WIDTH(QkrnCardRecord, scard, 31),
    OFF(QkrnAppUpRecord, scard, 0), WIDTH(QkrnAppUpRecord, scard, 31),
    OFF(QkrnAioSecondRecord, scard, 0), WIDTH(QkrnAioSecondRecord, scard, 31),
    /* scan server and police centre */
    OFF(QkrnScanServerRecord, ServerIP, 0), WIDTH(QkrnScanServerRecord, ServerIP, 128),
    OFF(QkrnScanServerRecord, IsOpen, 128), WIDTH(QkrnScanServerRecord, IsOpen, 1),
    OFF(QkrnPoliceCenterRecord, IP, 0), WIDTH(QkrnPoliceCenterRecord, IP, 32),
    OFF(QkrnPoliceCenterRecord, Port, 32), WIDTH(QkrnPoliceCenterRecord, Port, 12),
    OFF(QkrnPoliceCenterRecord, AreaCode, 44), WIDTH(QkrnPoliceCenterRecord, AreaCode, 9),
    OFF(QkrnPoliceCenterRecord, IsOpen, 53), WIDTH(QkrnPoliceCenterRecord, IsOpen, 1),
    /* the activation record, field by field */
    OFF(QkrnActivationRecord, cbIDCard, 0), WIDTH(QkrnActivationRecord, cbIDCard, 31),
    OFF(QkrnActivationRecord, sCardID, 31), WIDTH(QkrnActivationRecord, sCardID, 31),
    OFF(QkrnActivationRecord, item2, 62), WIDTH(QkrnActivationRecord, item2, 19),
    OFF(QkrnActivationRecord, item3, 81), WIDTH(QkrnActivationRecord, item3, 51),
    OFF(QkrnActivationRecord, item4, 132), WIDTH(QkrnActivationRecord, item4, 4),
    OFF(QkrnActivationRecord, item5, 136), WIDTH(QkrnActivationRecord, item5, 4),
    OFF(QkrnActivationRecord, sIDCard, 140), WIDTH(QkrnActivationRecord, sIDCard, 31),
    OFF(QkrnActivationRecord, item7, 171), WIDTH(QkrnActivationRecord, item7, 4),
    OFF(QkrnActivationRecord, item8, 175), WIDTH(QkrnActivationRecord, item8, 11),
    OFF(QkrnActivationRecord, item9, 186), WIDTH(QkrnActivationRecord, item9, 256),
    OFF(QkrnActivationRecord, item10, 442), WIDTH(QkrnActivationRecord, item10, 51),
    OFF(QkrnActivationRecord, item11, 493), WIDTH(QkrnActivationRecord, item11, 22),
    OFF(QkrnActivationRecord, item12, 515), WIDTH(QkrnActivationRecord, item12, 256),
    OFF(QkrnActivationRecord, item13, 771), WIDTH(QkrnActivationRecord, item13, 4),
    OFF(QkrnActivationRecord, item14, 775), WIDTH(QkrnActivationRecord, item14, 11),
    OFF(QkrnActivationRecord, slots, 786), WIDTH(QkrnActivationRecord, slots, 1010),
    WIDTH(QkrnActivationRecord, slots[0], 101),
    OFF(QkrnActivationRecord, reserved, 1796), WIDTH(QkrnActivationRecord, reserved, 4),
    OFF(QkrnActivationRecord, item15, 1800), WIDTH(QkrnActivationRecord, item15, 4),
    /* text query and attribute buffers */
    OFF(QkrnTextQueryBuffer, request, 0), WIDTH(QkrnTextQueryBuffer, request, 512),
    OFF(QkrnTextQueryBuffer, answer, 512), WIDTH(QkrnTextQueryBuffer, answer, 260),
    OFF(QkrnAttrBuffer, slots, 0), WIDTH(QkrnAttrBuffer, slots, 1010),
    WIDTH(QkrnAttrBuffer, slots[0], 101),
    OFF(QkrnAttrBuffer, reserved, 1010), WIDTH(QkrnAttrBuffer, reserved, 4),
    /* the named sizes of the text fields */
    VALUE(QKRN_SCAN_SERVER_IP_SIZE, 128), VALUE(QKRN_POLICE_IP_SIZE, 32),
    VALUE(QKRN_POLICE_PORT_SIZE, 12), VALUE(QKRN_POLICE_AREA_CODE_SIZE, 9),
    VALUE(QKRN_ACTIVATION_CBIDCARD_SIZE, 31), VALUE(QKRN_ACTIVATION_SCARDID_SIZE, 31),
    VALUE(QKRN_ACTIVATION_ITEM2_SIZE, 19), VALUE(QKRN_ACTIVATION_ITEM3_SIZE, 51),
    VALUE(QKRN_ACTIVATION_SIDCARD_SIZE, 31), VALUE(QKRN_ACTIVATION_ITEM8_SIZE, 11),
    VALUE(QKRN_ACTIVATION_ITEM9_SIZE, 256), VALUE(QKRN_ACTIVATION_ITEM10_SIZE, 51),
    VALUE(QKRN_ACTIVATION_ITEM11_SIZE, 22), VALUE(QKRN_ACTIVATION_ITEM12_SIZE, 256),
    VALUE(QKRN_ACTIVATION_ITEM14_SIZE, 11),
    /* the call status */
    SIZE(QkrnCallStatus, 52), VALUE(QKRN_CALL_STATUS_SIZE, 52),
    OFF(QkrnCallStatus, size, 0), WIDTH(QkrnCallStatus, size, 4),
    OFF(QkrnCallStatus, outcome, 4), WIDTH(QkrnCallStatus, outcome, 4),
    OFF(QkrnCallStatus, result, 8), WIDTH(QkrnCallStatus, result, 4),
    OFF(QkrnCallStatus, helperCode, 12), WIDTH(QkrnCallStatus, helperCode, 4),
    OFF(QkrnCallStatus, window, 16), WIDTH(QkrnCallStatus, window, 4),
    OFF(QkrnCallStatus, sendError, 20), WIDTH(QkrnCallStatus, sendError, 4),
    OFF(QkrnCallStatus, elapsedMs, 24), WIDTH(QkrnCallStatus, elapsedMs, 4),
    OFF(QkrnCallStatus, exportName, 28), WIDTH(QkrnCallStatus, exportName, 24),
    VALUE(QKRN_STATUS_EXPORT_NAME_SIZE, 24),
    VALUE(QKRN_STATUS_ANSWERED, 0), VALUE(QKRN_STATUS_NOT_REGISTERED, 1),
    VALUE(QKRN_STATUS_NO_WINDOW, 2), VALUE(QKRN_STATUS_SEND_FAILED, 3),
    VALUE(QKRN_STATUS_TIMED_OUT, 4), VALUE(QKRN_STATUS_NO_REPLY, 5),
    VALUE(QKRN_STATUS_BAD_ARGUMENT, 6), VALUE(QKRN_STATUS_BUFFER_TOO_SMALL, 7),
    VALUE(QKRN_STATUS_NO_MEMBER_FILE, 8),
    /* GetMember's results */
    VALUE(QKRN_MEMBER_COPIED, 0),
    VALUE(QKRN_MEMBER_NONE, 1),
    VALUE(QKRN_MEMBER_TOO_SMALL, 2),
    /* the version, as the build's project version gives it */
    VALUE(QKRN_VERSION_MAJOR, QK_TEST_VERSION_MAJOR),
    VALUE(QKRN_VERSION_MINOR, QK_TEST_VERSION_MINOR),
    VALUE(QKRN_VERSION_PATCH, QK_TEST_VERSION_PATCH),
    VALUE(QKRN_VERSION_TWEAK, QK_TEST_VERSION_TWEAK),
    VALUE(QKRN_VERSION, (QK_TEST_VERSION_MAJOR * 0x1000000ul + QK_TEST_VERSION_MINOR * 0x10000ul +
                         QK_TEST_VERSION_PATCH * 0x100ul + QK_TEST_VERSION_TWEAK)),
    VALUE(QKRN_MAKE_VERSION(1, 1, 0, 0) > QKRN_MAKE_VERSION(1, 0, 255, 255), 1),
    {"QKRN_VERSION_STRING is " QKRN_VERSION_STRING, (unsigned long)(sizeof QKRN_VERSION_STRING),
     (unsigned long)(sizeof QK_TEST_VERSION_STRING)},
};

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
/* 1 when an export has exactly the prototype given; the operand is not
 * evaluated, so nothing needs to be linked. */
#define PROTO(fn, type) {"prototype of " #fn, (unsigned long)_Generic(&fn, type: 1, default: 0), 1}
/* The calling convention is part of the pointer type, so where the compiler tells conventions
   apart, an export declared with another one fails its row. */
typedef int32_t(QKRN_CALL* RegisterFn)(const void*);
/* Shared by the four exports that take a plain card record. */
typedef int32_t(QKRN_CALL* CardFn)(const QkrnCardRecord*);
/* The only prototype with more than one parameter: a buffer and two 32-bit integers, the last by
   pointer. */
typedef int32_t(QKRN_CALL* MemberFn)(void*, int32_t, int32_t*);
/* _Generic picks 1 only for the exact type and falls to 0 otherwise, so a changed prototype shows
   up as "0, expected 1" and not as a compile error. Constness counts: GetActivation takes a plain
   pointer, and adding const to it in the header would fail its row. The table needs C11, so under
   an older standard it does not exist and main has to skip it under the same condition. A new
   export needs a row here. */
static const struct Check kPrototypes[] = {
    PROTO(RegisterToQK, RegisterFn),
    PROTO(BrushCardInfoToQK, CardFn),
    PROTO(ActivationCard, CardFn),
    PROTO(AppDownMachine, CardFn),
    PROTO(AIOBrushCard, CardFn),
    PROTO(AppUpMachine, int32_t(QKRN_CALL*)(const QkrnAppUpRecord*)),
    PROTO(AIOBrushSecond, int32_t(QKRN_CALL*)(const QkrnAioSecondRecord*)),
    PROTO(NonlicetUserInfoToQK, int32_t(QKRN_CALL*)(const QkrnNonlicetUserRecord*)),
    PROTO(SMControl, int32_t(QKRN_CALL*)(const QkrnControlRecord*)),
    PROTO(AddMember, int32_t(QKRN_CALL*)(const QkrnAddMemberRecord*)),
    PROTO(GetOnline, int32_t(QKRN_CALL*)(const QkrnOnlineRecord*)),
    PROTO(GetSomeThing, int32_t(QKRN_CALL*)(const QkrnSomeThingRecord*)),
    PROTO(BrushSecond, int32_t(QKRN_CALL*)(const QkrnBrushSecondRecord*)),
    PROTO(qkhcbAddCharge, int32_t(QKRN_CALL*)(const QkrnChargeRecord*)),
    PROTO(SetScanServerIP, int32_t(QKRN_CALL*)(const QkrnScanServerRecord*)),
    PROTO(SetPoliceCenterInfo, int32_t(QKRN_CALL*)(const QkrnPoliceCenterRecord*)),
    PROTO(GetActivation, int32_t(QKRN_CALL*)(QkrnActivationRecord*)),
    PROTO(qkhcbGetSomeStr, int32_t(QKRN_CALL*)(QkrnTextQueryBuffer*)),
    PROTO(GetDATAttr, int32_t(QKRN_CALL*)(QkrnAttrBuffer*)),
    PROTO(GetMember, MemberFn),
    PROTO(GetLastCallStatus, int32_t(QKRN_CALL*)(QkrnCallStatus*)),
};
#endif

/* Goes through the whole table without stopping at the first mismatch, so that one run shows all
   fields that moved. Returns the number of mismatches, 0 for an empty table. */
static int Run(const struct Check* c, size_t n) {
  int bad = 0;
  /* Declared ahead of the loop, which also suits compilers that hold to C90. */
  size_t i;
  for (i = 0; i < n; ++i) {
    if (c[i].got != c[i].want) {
      /* A field that slid by one byte reads like "MISMATCH QkrnActivationRecord.item2: 63,
         expected 62"; the fields after it usually follow with the same shift, so the first line
         printed for a record is the one to look at. */
      printf("MISMATCH %s: %lu, expected %lu\n", c[i].what, c[i].got, c[i].want);
      ++bad;
    }
  }
  return bad;
}

int main(void) {
  /* Dividing the table's size by that of one entry gives the row count, so added rows are picked
     up without a number to maintain. */
  int bad = Run(kChecks, sizeof kChecks / sizeof kChecks[0]);
  /* The extra 1 stands for the text comparison that follows, which is not a table row. */
  size_t checked = sizeof kChecks / sizeof kChecks[0] + 1;
  if (strcmp(QKRN_VERSION_STRING, QK_TEST_VERSION_STRING) != 0) {
    printf("MISMATCH QKRN_VERSION_STRING: %s, expected %s\n", QKRN_VERSION_STRING, QK_TEST_VERSION_STRING);
    ++bad;
  }
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
  /* Adds to the same count, so a prototype mismatch fails the run just as a layout mismatch does. */
  bad += Run(kPrototypes, sizeof kPrototypes / sizeof kPrototypes[0]);
  /* Counts these rows only when they were compiled in, so the total printed is lower under a
     standard before C11. */
  checked += sizeof kPrototypes / sizeof kPrototypes[0];
#endif
  /* The cast matches %lu, as C before C99 has no print format for size_t. */
  printf("%lu header checks, %d mismatched\n", (unsigned long)checked, bad);
  /* The exit code says only whether something failed: one mismatch and fifty both give 1, and the
     count is in the line above. */
  return bad == 0 ? 0 : 1;
}
