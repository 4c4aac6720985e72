// Where the items of an activation reply go in the activation record: items
// 1 to 15 into the fixed fields, items 16 to 25 into the ten text slots.
// Item 0 is not used.
#pragma once

#include <cstddef>

#include "qkrn.h"

namespace qk {

enum class FieldKind { Text, Int };
struct ReplyField {
  size_t offset;
  size_t width;
  FieldKind kind;
};

#define QK_TEXT(m) \
  ReplyField { offsetof(QkrnActivationRecord, m), sizeof(QkrnActivationRecord::m), FieldKind::Text }
#define QK_INT(m) \
  ReplyField { offsetof(QkrnActivationRecord, m), sizeof(QkrnActivationRecord::m), FieldKind::Int }
// Reply items 1 to 15, in item order.
inline constexpr ReplyField kActivationItemFields[15] = {
    QK_TEXT(sCardID), QK_TEXT(item2),  QK_TEXT(item3), QK_INT(item4),   QK_INT(item5),
    QK_TEXT(sIDCard), QK_INT(item7),   QK_TEXT(item8), QK_TEXT(item9),  QK_TEXT(item10),
    QK_TEXT(item11),  QK_TEXT(item12), QK_INT(item13), QK_TEXT(item14), QK_INT(item15),
};
#undef QK_TEXT
#undef QK_INT

// Slot j takes item 16 + j, written only when that item exists; so a full
// reply has at least 16 items (item 15 is the last fixed field's).
inline constexpr size_t kActivationFirstSlotItem = 16;
inline constexpr size_t kActivationMinItems = 16;
inline constexpr size_t kActivationSlots = QKRN_ACTIVATION_SLOTS;
inline constexpr size_t kActivationSlotSize = QKRN_ACTIVATION_SLOT_SIZE;
inline constexpr size_t kActivationSlotText = kActivationSlotSize - 1;

}  // namespace qk
