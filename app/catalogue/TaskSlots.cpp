#include "catalogue/TaskSlots.h"

#include <utility>

namespace vm {

void TTaskSlots::InitSlotTable()
{
    for (TTaskSlot &slot : slots_) {
        slot.SlotMark = "kong";
    }
}

int TTaskSlots::Add(const TInputOptions &input, const TOutputOptions &output)
{
    for (int i = 0; i < kSlotCount; ++i) {
        TTaskSlot &slot = slots_[static_cast<std::size_t>(i)];
        if (slot.SlotMark == "kong") {
            slot.Input = input;
            slot.Output = output;
            slot.SlotMark = "Full";
            return i;
        }
    }
    return -1;
}

void TTaskSlots::Remove(int row)
{
    slots_.at(static_cast<std::size_t>(row)).SlotMark = "DELETED";
    for (int i = row; i < kSlotCount - 1; ++i) {
        Swap(i, i + 1);
    }
}

void TTaskSlots::Swap(int a, int b)
{
    std::swap(slots_.at(static_cast<std::size_t>(a)), slots_.at(static_cast<std::size_t>(b)));
}

} // namespace vm
