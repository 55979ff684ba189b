// TaskSlots: the main window's fixed table of 501 slots with the option records of every
// listed task. Slot i holds row i; free slots follow; removed slots stand at the end until the
// table is initialised again.
#pragma once

#include "OptionRecords.h"

#include <array>
#include <string>

namespace vm {

// What a slot holds. Kept apart from the output record, so that it never reaches an output
// file.
enum class TSlotMark {
    Free, // "kong"
    Full, // holds a listed task
    Deleted // its task was removed
};

// The slot table's own name of a mark: "kong", "Full" or "DELETED".
std::string SlotMarkText(TSlotMark mark);

struct TTaskSlot
{
    TInputOptions Input;
    TOutputOptions Output;
    // Where the source lay below the folder it was added with (TSourceFile::Subfolder): the
    // output goes into the same subfolder of the output folder while folder trees are kept.
    std::string Subfolder;
    TSlotMark SlotMark = TSlotMark::Free;
};

class TTaskSlots
{
public:
    static constexpr int kSlotCount = 501;

    TTaskSlots() { InitSlotTable(); }
    // Every slot free.
    void InitSlotTable();
    // Stores the records in the lowest free slot and marks it full: its index, or −1 when
    // no slot is free (the caller refuses the add).
    int Add(const TInputOptions &input, const TOutputOptions &output,
        const std::string &subfolder = {});
    // The row's slot becomes deleted and moves to the end; later slots move down by one.
    void Remove(int row);
    // Swaps two slots (moving a row up or down).
    void Swap(int a, int b);
    const TTaskSlot &operator[](int index) const
    {
        return slots_.at(static_cast<std::size_t>(index));
    }
    TTaskSlot &operator[](int index) { return slots_.at(static_cast<std::size_t>(index)); }

private:
    std::array<TTaskSlot, kSlotCount> slots_;
};

} // namespace vm
