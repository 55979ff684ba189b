// The tests' look at a task's engine, which the converter's API keeps to itself.
#pragma once

#include "Converter.h"

namespace vm {

struct TConverterTestAccess
{
    static TFFmpeg &Task(TCustomConverter &converter, int taskIndex)
    {
        return converter.tasks_.Get(taskIndex);
    }
};

} // namespace vm
