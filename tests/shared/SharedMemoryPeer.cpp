// The other process of the cross-process tests:
//   shared_memory_peer write NAME HEX   writes the 24 record bytes given in hex
//   shared_memory_peer notice NAME      opens the queue as the companion, prints
//                                       "readIndex N", sends the data-changed notice
// Exit status 0 when it worked, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "shared/SharedMemory.h"

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wstring(argv[1]) == L"write") {
        std::wstring hex = argv[3];
        KnucklesFixSettings record{};
        if (hex.size() != 2 * sizeof record) return 1;
        auto* bytes = reinterpret_cast<uint8_t*>(&record);
        for (size_t i = 0; i < sizeof record; ++i)
            bytes[i] = static_cast<uint8_t>(wcstoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
        SharedRecordSection section;
        if (!section.open(argv[2], kRecordSectionBytes) || !section.write(&record, sizeof record)) return 1;
        printf("written\n");
        return 0;
    }
    if (argc == 3 && std::wstring(argv[1]) == L"notice") {
        SharedMessageQueue queue;
        if (!queue.open(argv[2], kCompanionParticipant, kQueueCapacity)) return 1;
        printf("readIndex %lu\n", static_cast<unsigned long>(queue.readIndex()));
        if (!sendDataChangedNotice(queue)) return 1;
        printf("sent\n");
        return 0;
    }
    fprintf(stderr, "usage: shared_memory_peer write NAME HEX | notice NAME\n");
    return 1;
}
