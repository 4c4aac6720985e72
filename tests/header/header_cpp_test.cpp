// The same checks with the header compiled as C++11, and each export's
// prototype compared with the type a caller casts GetProcAddress to.
#include <type_traits>

#include "header_c_test.c"

// Names the exact pointer type of a one-argument export. is_same tolerates no conversion, so a
// lost const or another return type stops the build: RecordFn<const void> is
// int32_t(QKRN_CALL*)(const void*) and nothing else.
template <class Record>
using RecordFn = int32_t(QKRN_CALL*)(Record*);

// decltype doesn't evaluate its operand, so these lines call no export. Each message is the
// export's name, so a failed build says which prototype moved.
static_assert(std::is_same<decltype(&RegisterToQK), RecordFn<const void>>::value, "RegisterToQK");
// This export and the next three must agree on one record type, so a change to QkrnCardRecord
// reaches all four.
static_assert(std::is_same<decltype(&BrushCardInfoToQK), RecordFn<const QkrnCardRecord>>::value, "BrushCardInfoToQK");
static_assert(std::is_same<decltype(&ActivationCard), RecordFn<const QkrnCardRecord>>::value, "ActivationCard");
static_assert(std::is_same<decltype(&AppDownMachine), RecordFn<const QkrnCardRecord>>::value, "AppDownMachine");
static_assert(std::is_same<decltype(&AIOBrushCard), RecordFn<const QkrnCardRecord>>::value, "AIOBrushCard");
static_assert(std::is_same<decltype(&AppUpMachine), RecordFn<const QkrnAppUpRecord>>::value, "AppUpMachine");
static_assert(std::is_same<decltype(&AIOBrushSecond), RecordFn<const QkrnAioSecondRecord>>::value, "AIOBrushSecond");
static_assert(std::is_same<decltype(&NonlicetUserInfoToQK), RecordFn<const QkrnNonlicetUserRecord>>::value, "NonlicetUserInfoToQK");
static_assert(std::is_same<decltype(&SMControl), RecordFn<const QkrnControlRecord>>::value, "SMControl");
static_assert(std::is_same<decltype(&AddMember), RecordFn<const QkrnAddMemberRecord>>::value, "AddMember");
static_assert(std::is_same<decltype(&GetOnline), RecordFn<const QkrnOnlineRecord>>::value, "GetOnline");
static_assert(std::is_same<decltype(&GetSomeThing), RecordFn<const QkrnSomeThingRecord>>::value, "GetSomeThing");
static_assert(std::is_same<decltype(&BrushSecond), RecordFn<const QkrnBrushSecondRecord>>::value, "BrushSecond");
static_assert(std::is_same<decltype(&qkhcbAddCharge), RecordFn<const QkrnChargeRecord>>::value, "qkhcbAddCharge");
static_assert(std::is_same<decltype(&SetScanServerIP), RecordFn<const QkrnScanServerRecord>>::value, "SetScanServerIP");
static_assert(std::is_same<decltype(&SetPoliceCenterInfo), RecordFn<const QkrnPoliceCenterRecord>>::value, "SetPoliceCenterInfo");
// From here the pointee is not const: GetActivation and GetDATAttr, for instance, write their
// answer into the caller's memory.
static_assert(std::is_same<decltype(&GetActivation), RecordFn<QkrnActivationRecord>>::value, "GetActivation");
static_assert(std::is_same<decltype(&qkhcbGetSomeStr), RecordFn<QkrnTextQueryBuffer>>::value, "qkhcbGetSomeStr");
static_assert(std::is_same<decltype(&GetDATAttr), RecordFn<QkrnAttrBuffer>>::value, "GetDATAttr");
// Spelled out because the alias takes one parameter; this one needs the buffer, its size and a
// place for the length.
static_assert(std::is_same<decltype(&GetMember), int32_t(QKRN_CALL*)(void*, int32_t, int32_t*)>::value, "GetMember");
// Not const, although the caller fills in the size member before the call.
static_assert(std::is_same<decltype(&GetLastCallStatus), RecordFn<QkrnCallStatus>>::value, "GetLastCallStatus");
