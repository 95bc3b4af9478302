#include "base/Log.h"
#include "platform/ProcessHeap.h"
#include "platform/TextEncoding.h"
#include "service/runtime/main/ServiceProgram.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Scenes start and stop their render threads all the time; their frames must not stay behind.
    if (!UseOwnPagesForLargeBlocks()) {
        Log("main: unable to set the heap's large-block threshold", LogLevel::Warning);
    }
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(Utf8ToWide(argv[i]));
    }
    std::vector<wchar_t*> wideArgv;
    for (std::wstring& argument : arguments) {
        wideArgv.push_back(argument.data());
    }
    wideArgv.push_back(nullptr);
    return wmain(argc, wideArgv.data());
}
