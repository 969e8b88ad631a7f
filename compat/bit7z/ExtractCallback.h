// What 7-Zip calls back while it extracts: a file (and its folders) for each
// item, under the output folder, and each item's result.
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "ArchiveStreams.h"

namespace bit7z::detail {

struct ItemFailure {
    std::wstring path;
    std::error_code code;
};

class ExtractCallback final : public ComObject<abi::IArchiveExtractCallback> {
public:
    ExtractCallback(abi::IInArchive& archive, std::wstring outDir);

    HRESULT __stdcall SetTotal(abi::UInt64) override { return S_OK; }
    HRESULT __stdcall SetCompleted(const abi::UInt64*) override { return S_OK; }
    HRESULT __stdcall GetStream(abi::UInt32 index, abi::ISequentialOutStream** out, abi::Int32 askMode) override;
    HRESULT __stdcall PrepareOperation(abi::Int32) override { return S_OK; }
    HRESULT __stdcall SetOperationResult(abi::Int32 result) override;

    // Items that failed, in the order they came; a file left open by the
    // library (no result came) counts as failed too.
    const std::vector<ItemFailure>& failures();

private:
    ~ExtractCallback() override;
    bool answers(REFIID iid) const override;
    void closeCurrent(bool keep);
    void abandonOpenItem();

    abi::IInArchive& archive_;
    std::wstring outDir_;
    std::vector<ItemFailure> failures_;
    // The item being written.
    kit::UniqueHandle file_;
    std::wstring path_;
    std::wstring target_;
    bool hasTime_ = false;
    FILETIME modified_{};
};

// An item's properties; a missing one reads as empty, false, 0 or no time.
std::wstring itemPath(abi::IInArchive& archive, abi::UInt32 index);
bool itemIsDirectory(abi::IInArchive& archive, abi::UInt32 index);
abi::UInt64 itemSize(abi::IInArchive& archive, abi::UInt32 index);
bool itemTime(abi::IInArchive& archive, abi::UInt32 index, FILETIME& time);

}  // namespace bit7z::detail
