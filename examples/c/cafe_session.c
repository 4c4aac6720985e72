/* One café session against qkRN.dll, in C: register with the host, swipe
 * the card of customer 张三, ask whether the card is activated, fetch the
 * member list, and after every call act on what GetLastCallStatus says it
 * came to. Prints one line per call and one line of what it does about it.
 *
 * Build (32-bit only), from the package's folder:
 *   i686-w64-mingw32-gcc examples/c/cafe_session.c -I include -L lib -lqkRN -o cafe_session.exe
 *   cl examples\c\cafe_session.c /I include lib\qkRN.lib
 * Run it beside qkRN.dll and the host's qkWrtLog.dll, with the host running.
 * Exit status 0 when every step was answered, 1 otherwise.
 *
 * The source is UTF-8; the texts the library takes and gives are GBK (code
 * page 936), so the name is written here as its GBK bytes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qkrn.h"

static const char kCardNumber[] = "8001234";
static const char kHolder[] = "\xD5\xC5\xC8\xFD"; /* 张三 in GBK */

static const char* OutcomeName(int32_t outcome) {
  switch (outcome) {
    case QKRN_STATUS_ANSWERED: return "ANSWERED";
    case QKRN_STATUS_NOT_REGISTERED: return "NOT_REGISTERED";
    case QKRN_STATUS_NO_WINDOW: return "NO_WINDOW";
    case QKRN_STATUS_SEND_FAILED: return "SEND_FAILED";
    case QKRN_STATUS_TIMED_OUT: return "TIMED_OUT";
    case QKRN_STATUS_NO_REPLY: return "NO_REPLY";
    case QKRN_STATUS_BAD_ARGUMENT: return "BAD_ARGUMENT";
    case QKRN_STATUS_BUFFER_TOO_SMALL: return "BUFFER_TOO_SMALL";
    case QKRN_STATUS_NO_MEMBER_FILE: return "NO_MEMBER_FILE";
  }
  return "unknown outcome";
}

/* What the last call on this thread came to: one line, and the outcome. */
static int32_t Report(void) {
  QkrnCallStatus st;
  memset(&st, 0, sizeof st);
  st.size = sizeof st;
  if (GetLastCallStatus(&st) != 0) {
    printf("no call to report\n");
    return -1;
  }
  printf("%s: %s, result %ld (code %ld, window %lu, send error %lu, %lu ms)\n", st.exportName,
         OutcomeName(st.outcome), (long)st.result, (long)st.helperCode, (unsigned long)st.window,
         (unsigned long)st.sendError, (unsigned long)st.elapsedMs);
  return st.outcome;
}

static void Do(const char* what) { printf("  -> %s\n", what); }

/* What every call may come to, whatever it was. */
static void CommonAdvice(int32_t outcome) {
  switch (outcome) {
    case QKRN_STATUS_NO_WINDOW:
      Do("the host is not running (or runs as another user): start it, then register again");
      break;
    case QKRN_STATUS_SEND_FAILED:
      Do("the host's window is gone or refused the message: restart the host, or run both at the "
         "same level; register again");
      break;
    case QKRN_STATUS_BAD_ARGUMENT:
      Do("a fault in this program: fix the call");
      break;
    default:
      Do("see docs/threads.md");
      break;
  }
}

/* RegisterToQK; 1 when the gated calls will now send. */
static int Register(void) {
  QkrnRegisterRecord reg;
  int32_t outcome;
  memset(&reg, 0, sizeof reg); /* its layout is agreed with the host */
  RegisterToQK(&reg);
  outcome = Report();
  switch (outcome) {
    case QKRN_STATUS_ANSWERED:
      Do("registered");
      return 1;
    case QKRN_STATUS_TIMED_OUT:
      Do("the host is slow, but the request reached it: the gate is open");
      return 1;
    default:
      CommonAdvice(outcome);
      return 0;
  }
}

/* The steps of the session; each returns its call's outcome. */
static int32_t Swipe(void) {
  QkrnCardRecord card;
  int32_t outcome;
  memset(&card, 0, sizeof card);
  memcpy(card.scard, kCardNumber, sizeof kCardNumber - 1);
  BrushCardInfoToQK(&card);
  outcome = Report();
  if (outcome == QKRN_STATUS_ANSWERED) Do("card swipe taken by the host");
  if (outcome == QKRN_STATUS_TIMED_OUT)
    Do("the host may still book this swipe: not repeated; ask the host before swiping again");
  return outcome;
}

static int32_t Activation(void) {
  QkrnActivationRecord act;
  int32_t outcome;
  memset(&act, 0, sizeof act);
  memcpy(act.cbIDCard, kCardNumber, sizeof kCardNumber - 1);
  memcpy(act.sCardID, kCardNumber, sizeof kCardNumber - 1);
  GetActivation(&act);
  outcome = Report();
  if (outcome == QKRN_STATUS_ANSWERED) {
    /* item2 is the holder's name, GBK, NUL-terminated unless it fills the field. */
    int same = strncmp(act.item2, kHolder, sizeof act.item2) == 0;
    printf("  -> card %.*s, holder %.*s (%s)\n", (int)sizeof act.sCardID, act.sCardID,
           (int)sizeof act.item2, act.item2, same ? "the expected holder" : "another holder");
  }
  if (outcome == QKRN_STATUS_NO_REPLY)
    Do("no answer came back: check the rights on HKLM\\Software\\Brivane\\qkrnEx");
  if (outcome == QKRN_STATUS_TIMED_OUT) Do("no answer in time: a query may be asked again later");
  return outcome;
}

static int32_t Members(void) {
  char small[16];
  int32_t length = 0, outcome, result;
  char* list;
  result = GetMember(small, (int32_t)sizeof small, &length);
  outcome = Report();
  if (outcome == QKRN_STATUS_BUFFER_TOO_SMALL) {
    /* The list is consumed; ask again with room for all of it. */
    printf("  -> the list needs %ld bytes: asking again with room for it\n", (long)length);
    list = (char*)malloc((size_t)length + 1);
    if (list == NULL) return outcome;
    result = GetMember(list, length, &length);
    outcome = Report();
    if (outcome == QKRN_STATUS_ANSWERED && result == QKRN_MEMBER_COPIED)
      printf("  -> member list: %.*s\n", (int)length, list);
    free(list);
  } else if (outcome == QKRN_STATUS_ANSWERED && result == QKRN_MEMBER_COPIED) {
    printf("  -> member list: %.*s\n", (int)length, small);
  }
  if (outcome == QKRN_STATUS_ANSWERED && result != QKRN_MEMBER_COPIED)
    printf("  -> the host answered %ld: no list\n", (long)result);
  if (outcome == QKRN_STATUS_NO_MEMBER_FILE)
    Do("the host left no mem.dat: check that it may write to this program's folder");
  if (outcome == QKRN_STATUS_TIMED_OUT) Do("no answer in time: ask again later");
  return outcome;
}

/* A step, and what every step gets: a refused call registers again and is
 * made once more. */
static int Step(int32_t (*step)(void)) {
  int32_t outcome = step();
  if (outcome == QKRN_STATUS_NOT_REGISTERED) {
    Do("not registered: registering again");
    if (!Register()) return 0;
    outcome = step();
  }
  if (outcome == QKRN_STATUS_NO_WINDOW || outcome == QKRN_STATUS_SEND_FAILED ||
      outcome == QKRN_STATUS_BAD_ARGUMENT)
    CommonAdvice(outcome);
  return outcome == QKRN_STATUS_ANSWERED;
}

int main(void) {
  int answered;
  printf("holder %s, card %s\n", kHolder, kCardNumber);
  answered = Register();
  answered &= Step(Swipe);
  answered &= Step(Activation);
  answered &= Step(Members);
  printf("session %s\n", answered ? "complete" : "incomplete");
  return answered ? 0 : 1;
}
