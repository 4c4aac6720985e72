/* Prints the layout of qkrn.h as this compiler sees it, for the bindings'
 * layout tests: one line per struct, per field and per constant.
 *   struct NAME SIZE
 *   field NAME.FIELD OFFSET WIDTH
 *   const NAME VALUE
 * The fields of each struct are listed in order and must tile it, from 0 to
 * its size without a gap or an overlap, so a field left out of this list
 * fails here before anything is compared: a "fault" line, and exit status 1. */
#include <stdio.h>

#include "qkrn.h"

/* Counted over all structs; main turns it into the exit status. */
static int faults = 0;
/* The struct being listed. Empty until the first begin_struct, which keeps end_struct from
   checking when there is nothing to close. */
static const char* current = "";
static size_t current_size = 0;
/* Where the next listed field has to start, which is the end of the one before it. */
static size_t next_offset = 0;

/* Checks the tail of the struct, which field() cannot see because no later field follows it: with
   fields ending at 8 in a struct of 12, the fault is reported here. Padding that the compiler adds
   at the end shows up the same way. */
static void end_struct(void) {
  if (current[0] != '\0' && next_offset != current_size) {
    printf("fault %s: the fields listed end at %u, the struct at %u\n", current,
            (unsigned)next_offset, (unsigned)current_size);
    ++faults;
  }
}

/* Closes the previous struct first, while current, current_size and next_offset still describe it;
   setting them earlier would check the old fields against the new size. */
static void begin_struct(const char* name, size_t size) {
  end_struct();
  current = name;
  current_size = size;
  next_offset = 0;
  /* The casts make the arguments fit %u, because size_t is wider than unsigned on 64-bit targets. */
  printf("struct %s %u\n", name, (unsigned)size);
}

/* Compares the real offset with the end of the previous field, so a gap, an overlap and a wrong
   order are all caught. */
static void field(const char* name, size_t offset, size_t width) {
  if (offset != next_offset) {
    printf("fault %s.%s: at %u, the field before it ends at %u\n", current, name,
            (unsigned)offset, (unsigned)next_offset);
    ++faults;
  }
  /* Continues from the real offset, not the expected one, so one omission gives one fault. If a
     4-byte field at 4 is left out, the field at 8 is reported against 4, and the next is again
     compared with the true end of its neighbour. */
  next_offset = offset + width;
  printf("field %s.%s %u %u\n", current, name, (unsigned)offset, (unsigned)width);
}

#define STRUCT(T) begin_struct(#T, sizeof(T))
/* The null pointer is never followed, since sizeof does not evaluate its operand; an array field
   gives the width of the whole array. T has to be the struct of the latest STRUCT line, because
   field() prints and checks under current. */
#define FIELD(T, f) field(#f, offsetof(T, f), sizeof(((T*)0)->f))
/* The cast matches %ld whatever integer type the constant has. */
#define CONST(c) printf("const %s %ld\n", #c, (long)(c))

int main(void) {
  STRUCT(QkrnRegisterRecord);
  /* A single field has to start at 0 and cover the whole struct. */
  FIELD(QkrnRegisterRecord, bytes);

  STRUCT(QkrnCardRecord);
  FIELD(QkrnCardRecord, scard);
  FIELD(QkrnCardRecord, rest);
  STRUCT(QkrnAppUpRecord);
  FIELD(QkrnAppUpRecord, scard);
  FIELD(QkrnAppUpRecord, rest);
  STRUCT(QkrnAioSecondRecord);
  FIELD(QkrnAioSecondRecord, scard);
  FIELD(QkrnAioSecondRecord, rest);

  STRUCT(QkrnScanServerRecord);
  FIELD(QkrnScanServerRecord, ServerIP);
  FIELD(QkrnScanServerRecord, IsOpen);
  STRUCT(QkrnPoliceCenterRecord);
  FIELD(QkrnPoliceCenterRecord, IP);
  FIELD(QkrnPoliceCenterRecord, Port);
  FIELD(QkrnPoliceCenterRecord, AreaCode);
  FIELD(QkrnPoliceCenterRecord, IsOpen);

  STRUCT(QkrnNonlicetUserRecord);
  FIELD(QkrnNonlicetUserRecord, bytes);
  STRUCT(QkrnControlRecord);
  FIELD(QkrnControlRecord, bytes);
  STRUCT(QkrnAddMemberRecord);
  FIELD(QkrnAddMemberRecord, bytes);
  STRUCT(QkrnOnlineRecord);
  FIELD(QkrnOnlineRecord, bytes);
  STRUCT(QkrnSomeThingRecord);
  FIELD(QkrnSomeThingRecord, bytes);
  STRUCT(QkrnBrushSecondRecord);
  FIELD(QkrnBrushSecondRecord, bytes);
  STRUCT(QkrnChargeRecord);
  FIELD(QkrnChargeRecord, bytes);

  STRUCT(QkrnActivationRecord);
  FIELD(QkrnActivationRecord, cbIDCard);
  FIELD(QkrnActivationRecord, sCardID);
  FIELD(QkrnActivationRecord, item2);
  FIELD(QkrnActivationRecord, item3);
  FIELD(QkrnActivationRecord, item4);
  FIELD(QkrnActivationRecord, item5);
  FIELD(QkrnActivationRecord, sIDCard);
  FIELD(QkrnActivationRecord, item7);
  FIELD(QkrnActivationRecord, item8);
  FIELD(QkrnActivationRecord, item9);
  FIELD(QkrnActivationRecord, item10);
  FIELD(QkrnActivationRecord, item11);
  FIELD(QkrnActivationRecord, item12);
  FIELD(QkrnActivationRecord, item13);
  FIELD(QkrnActivationRecord, item14);
  FIELD(QkrnActivationRecord, slots);
  /* Reserved bytes are listed like any other field; without this line item15 would be reported as
     leaving a gap. */
  FIELD(QkrnActivationRecord, reserved);
  FIELD(QkrnActivationRecord, item15);

  STRUCT(QkrnTextQueryBuffer);
  FIELD(QkrnTextQueryBuffer, request);
  FIELD(QkrnTextQueryBuffer, answer);
  STRUCT(QkrnAttrBuffer);
  FIELD(QkrnAttrBuffer, slots);
  FIELD(QkrnAttrBuffer, reserved);

  STRUCT(QkrnCallStatus);
  FIELD(QkrnCallStatus, size);
  FIELD(QkrnCallStatus, outcome);
  FIELD(QkrnCallStatus, result);
  FIELD(QkrnCallStatus, helperCode);
  FIELD(QkrnCallStatus, window);
  FIELD(QkrnCallStatus, sendError);
  FIELD(QkrnCallStatus, elapsedMs);
  FIELD(QkrnCallStatus, exportName);
  /* No STRUCT line follows to close the last struct, so it is closed here; otherwise its tail
     would go unchecked. */
  end_struct();

  /* Constants are only printed; nothing here compares them with the struct sizes above. */
  CONST(QKRN_REGISTER_SIZE);
  CONST(QKRN_CARD_NUMBER_SIZE);
  CONST(QKRN_CARD_SIZE);
  CONST(QKRN_SCAN_SERVER_IP_SIZE);
  CONST(QKRN_POLICE_IP_SIZE);
  CONST(QKRN_POLICE_PORT_SIZE);
  CONST(QKRN_POLICE_AREA_CODE_SIZE);
  CONST(QKRN_APPUP_SIZE);
  CONST(QKRN_AIO_SECOND_SIZE);
  CONST(QKRN_SCAN_SERVER_SIZE);
  CONST(QKRN_POLICE_CENTER_SIZE);
  CONST(QKRN_NONLICET_USER_SIZE);
  CONST(QKRN_CONTROL_SIZE);
  CONST(QKRN_ADD_MEMBER_SIZE);
  CONST(QKRN_ONLINE_SIZE);
  CONST(QKRN_SOME_THING_SIZE);
  CONST(QKRN_BRUSH_SECOND_SIZE);
  CONST(QKRN_CHARGE_SIZE);
  CONST(QKRN_ACTIVATION_SIZE);
  CONST(QKRN_ACTIVATION_CBIDCARD_SIZE);
  CONST(QKRN_ACTIVATION_SCARDID_SIZE);
  CONST(QKRN_ACTIVATION_ITEM2_SIZE);
  CONST(QKRN_ACTIVATION_ITEM3_SIZE);
  CONST(QKRN_ACTIVATION_SIDCARD_SIZE);
  CONST(QKRN_ACTIVATION_ITEM8_SIZE);
  CONST(QKRN_ACTIVATION_ITEM9_SIZE);
  CONST(QKRN_ACTIVATION_ITEM10_SIZE);
  CONST(QKRN_ACTIVATION_ITEM11_SIZE);
  CONST(QKRN_ACTIVATION_ITEM12_SIZE);
  CONST(QKRN_ACTIVATION_ITEM14_SIZE);
  CONST(QKRN_ACTIVATION_SLOTS);
  CONST(QKRN_ACTIVATION_SLOT_SIZE);
  CONST(QKRN_TEXT_QUERY_SIZE);
  CONST(QKRN_TEXT_QUERY_REQUEST_SIZE);
  CONST(QKRN_TEXT_QUERY_ANSWER_SIZE);
  CONST(QKRN_ATTR_SIZE);
  CONST(QKRN_ATTR_SLOTS);
  CONST(QKRN_ATTR_SLOT_SIZE);
  CONST(QKRN_MEMBER_COPIED);
  CONST(QKRN_MEMBER_NONE);
  CONST(QKRN_MEMBER_TOO_SMALL);
  CONST(QKRN_STATUS_ANSWERED);
  CONST(QKRN_STATUS_NOT_REGISTERED);
  CONST(QKRN_STATUS_NO_WINDOW);
  CONST(QKRN_STATUS_SEND_FAILED);
  CONST(QKRN_STATUS_TIMED_OUT);
  CONST(QKRN_STATUS_NO_REPLY);
  CONST(QKRN_STATUS_BAD_ARGUMENT);
  CONST(QKRN_STATUS_BUFFER_TOO_SMALL);
  CONST(QKRN_STATUS_NO_MEMBER_FILE);
  CONST(QKRN_STATUS_EXPORT_NAME_SIZE);
  CONST(QKRN_CALL_STATUS_SIZE);
  /* Returns 1 for any number of faults, not the count, since a system that keeps only the low
     eight bits would show 256 as success. */
  return faults == 0 ? 0 : 1;
}
