/*
 * Keeps task records in a fixed array whose marks say which slots are in use. Add fills the lowest
 * free slot. Remove marks a row deleted and carries it to the end with Swap, so full rows stay
 * packed from index 0 in list order. Add never reuses a deleted slot; only InitSlotTable frees it
 * again.
 */
#include "catalogue/TaskSlots.h"

#include <utility>

namespace vm {

std::string SlotMarkText(TSlotMark mark)
{
    switch (mark) {
    case TSlotMark::Free:
        return "kong";
    case TSlotMark::Full:
        return "Full";
    case TSlotMark::Deleted:
        return "DELETED";
    }
    return {};
}

void TTaskSlots::InitSlotTable()
{
    for (TTaskSlot &slot : slots_) {
        slot.SlotMark = TSlotMark::Free;
    }
}

int TTaskSlots::Add(
    const TInputOptions &input, const TOutputOptions &output, const std::string &subfolder)
{
    for (int i = 0; i < kSlotCount; ++i) {
        TTaskSlot &slot = slots_[static_cast<std::size_t>(i)];
        if (slot.SlotMark == TSlotMark::Free) {
            slot.Input = input;
            slot.Output = output;
            slot.Subfolder = subfolder;
            slot.SlotMark = TSlotMark::Full;
            return i;
        }
    }
    return -1;
}

void TTaskSlots::Remove(int row)
{
    // at() throws std::out_of_range for a row outside 0–500 before anything is changed or moved.
    slots_.at(static_cast<std::size_t>(row)).SlotMark = TSlotMark::Deleted;
    // The deleted slot is swapped step by step up to index 500. Example: with rows 0–2 full,
    // Remove(1) moves old row 2 to index 1, and the free slots each move down by one.
    for (int i = row; i < kSlotCount - 1; ++i) {
        Swap(i, i + 1);
    }
}

void TTaskSlots::Swap(int a, int b)
{
    std::swap(slots_.at(static_cast<std::size_t>(a)), slots_.at(static_cast<std::size_t>(b)));
}

} // namespace vm
