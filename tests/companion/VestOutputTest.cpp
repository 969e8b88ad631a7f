// The vest's audio output set-up, with DirectSound stood in for: which
// device is taken, the buffers' exact format, the sample loaded into both
// and their pans, what the log says, and the release.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CompanionTestSupport.h"
#include "native/VestOutput.h"

using ::testing::ElementsAre;

namespace {

// Holds everything the vest code did to one buffer: the description and format it was created
// with, every pan it set, the bytes present at Unlock, and how many times it called Stop and
// Release.
struct BufferRecord {
    DSBUFFERDESC description{};
    WAVEFORMATEX format{};
    std::vector<LONG> pans;
    std::vector<unsigned char> data;
    int stops = 0, releases = 0;
};

class FakeBuffer : public IDirectSoundBuffer {
public:
    // The backing memory is sized from the description's dwBufferBytes and filled with 0xCC, not
    // zero. Any byte the vest code fails to write therefore cannot pass the zero count in the
    // short-sample test.
    explicit FakeBuffer(BufferRecord& record) : record_(record), memory_(record.description.dwBufferBytes, 0xCC) {}
    HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The reference counts are constants because DeviceRecord::made owns the fakes. Release only
    // counts calls and never frees anything.
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override {
        ++record_.releases;
        return 1;
    }
    HRESULT WINAPI GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
    HRESULT WINAPI GetCurrentPosition(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT WINAPI GetPan(LPLONG) override { return E_NOTIMPL; }
    HRESULT WINAPI GetFrequency(LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI GetStatus(LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                        LPDWORD secondBytes, DWORD) override {
        // Only a lock from offset 0 that fits the buffer succeeds. The first region is the whole
        // request and the second is always empty, so the code under test never sees a wrapped
        // lock.
        if (offset != 0 || bytes > memory_.size()) return DSERR_INVALIDPARAM;
        *first = memory_.data();
        *firstBytes = bytes;
        if (second) *second = nullptr;
        if (secondBytes) *secondBytes = 0;
        return DS_OK;
    }
    HRESULT WINAPI Play(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetCurrentPosition(DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
    HRESULT WINAPI SetVolume(LONG) override { return E_NOTIMPL; }
    HRESULT WINAPI SetPan(LONG pan) override {
        record_.pans.push_back(pan);
        return DS_OK;
    }
    HRESULT WINAPI SetFrequency(DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI Stop() override {
        ++record_.stops;
        return DS_OK;
    }
    HRESULT WINAPI Unlock(LPVOID first, DWORD firstBytes, LPVOID, DWORD) override {
        // The record keeps the bytes exactly as they stand at Unlock, taken from the first region
        // only.
        record_.data.assign(static_cast<unsigned char*>(first), static_cast<unsigned char*>(first) + firstBytes);
        return DS_OK;
    }
    HRESULT WINAPI Restore() override { return E_NOTIMPL; }

private:
    BufferRecord& record_;
    std::vector<unsigned char> memory_;
};

struct DeviceRecord {
    // Each FakeBuffer holds a reference into buffers, so the vector must not reallocate. Reserving
    // eight places keeps those references valid for up to eight buffers.
    DeviceRecord() { buffers.reserve(8); }  // records stay where the buffers point
    GUID device{};
    HWND owner = nullptr;
    DWORD level = 0;
    std::vector<BufferRecord> buffers;
    // Owns the fake buffers in creation order, so index i matches buffers[i]. The vest getters are
    // compared against these pointers.
    std::vector<std::unique_ptr<FakeBuffer>> made;
};

class FakeDevice : public IDirectSound {
public:
    explicit FakeDevice(DeviceRecord& record) : record_(record) {}
    HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    // The description and its wave format are copied by value. This means lpwfxFormat must point
    // to a format whenever a buffer is made.
    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC description, LPLPDIRECTSOUNDBUFFER buffer, LPUNKNOWN) override {
        BufferRecord& made = record_.buffers.emplace_back();
        made.description = *description;
        made.format = *description->lpwfxFormat;
        record_.made.push_back(std::make_unique<FakeBuffer>(made));
        *buffer = record_.made.back().get();
        return DS_OK;
    }
    HRESULT WINAPI GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
    HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override { return E_NOTIMPL; }
    HRESULT WINAPI SetCooperativeLevel(HWND owner, DWORD level) override {
        record_.owner = owner;
        record_.level = level;
        return DS_OK;
    }
    HRESULT WINAPI Compact() override { return E_NOTIMPL; }
    HRESULT WINAPI GetSpeakerConfig(LPDWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
    HRESULT WINAPI Initialize(LPCGUID) override { return E_NOTIMPL; }

private:
    DeviceRecord& record_;
};

// The audio outputs the stand-in offers, and what was made on them.
std::vector<std::wstring> offered;
// This list runs parallel to offered. SetUp gives the entries Data1 values 100, 101 and 102 so a
// test can tell which device was chosen. Offering more than three names would read past the end.
std::vector<GUID> guids;
// Points at the current fixture's record, set in SetUp before the entry points are installed, so
// fakeCreate always has somewhere to write.
DeviceRecord* deviceRecord = nullptr;
std::unique_ptr<FakeDevice> device;
int creations = 0;

// Calls the callback once for each offered name, in order, with its GUID. It stops early when the
// callback returns FALSE.
HRESULT WINAPI fakeEnumerate(LPDSENUMCALLBACKW callback, void* context) {
    for (size_t i = 0; i < offered.size(); ++i)
        if (!callback(&guids[i], offered[i].c_str(), L"fake.drv", context)) break;
    return DS_OK;
}

// Counts each creation, records the GUID that was asked for, and replaces the single fake device.
HRESULT WINAPI fakeCreate(const GUID* which, IDirectSound** created, IUnknown*) {
    ++creations;
    deviceRecord->device = *which;
    device = std::make_unique<FakeDevice>(*deviceRecord);
    *created = device.get();
    return DS_OK;
}

class VestOutput : public CompanionTest {
protected:
    void SetUp() override {
        CompanionTest::SetUp();
        // The short-sample test writes vibration.wav into folder and expects it to be found. The
        // working directory is therefore moved there for the test and restored in TearDown.
        GetCurrentDirectoryW(MAX_PATH, previousFolder);
        SetCurrentDirectoryW(folder.c_str());
        creations = 0;
        deviceRecord = &record;
        guids.assign(3, GUID{});
        for (size_t i = 0; i < guids.size(); ++i) guids[i].Data1 = static_cast<unsigned long>(100 + i);
        // From here on, enumeration and creation go to the fakes, which are driven by offered and
        // guids.
        useDirectSoundEntryPoints({fakeEnumerate, fakeCreate});
    }
    void TearDown() override {
        SetCurrentDirectoryW(previousFolder);
        CompanionTest::TearDown();
    }
    std::vector<std::string> soundLines() const {
        std::vector<std::string> out;
        std::istringstream in(companionLog());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Sound : ", 0) == 0) out.push_back(line);
        return out;
    }

    DeviceRecord record;
    // A dummy handle that the fakes never use as a window. It is only compared with the owner
    // passed to SetCooperativeLevel.
    HWND window = reinterpret_cast<HWND>(0x1234);
    wchar_t previousFolder[MAX_PATH] = L"";
};

}  // namespace

TEST_F(VestOutput, OnlyTheExactDescriptionIsTaken) {
    // No name matches exactly: one has a trailing space and the others differ. So no device is
    // created, yet release still logs its line.
    offered = {L"Speakers (Generic)", std::wstring(kVestDeviceName) + L" ",
               L"haut-parleurs (2- Realtek High Definition Audio)"};
    startVestOutput(&window);
    EXPECT_EQ(creations, 0);
    releaseVestOutput();
    EXPECT_THAT(soundLines(), ElementsAre("Sound : Output to vest's motors released"));
}

TEST_F(VestOutput, WithoutTheSampleTheRightBufferIsMadeAndLeftEmpty) {
    offered = {L"Speakers (Generic)", kVestDeviceName};
    startVestOutput(&window);
    EXPECT_EQ(creations, 1);
    // The second offered name matches, so the GUID passed to creation is guids[1], whose Data1 is
    // 101.
    EXPECT_EQ(record.device.Data1, 101u) << "the matching device's own GUID";
    EXPECT_EQ(record.owner, window);
    EXPECT_EQ(record.level, static_cast<DWORD>(DSSCL_EXCLUSIVE));
    ASSERT_EQ(record.buffers.size(), 1u);
    EXPECT_TRUE(record.buffers[0].pans.empty());
    // Without the sample file the right buffer still exists, but it gets no pan and is never
    // locked.
    EXPECT_TRUE(record.buffers[0].data.empty());
    releaseVestOutput();
    EXPECT_THAT(soundLines(),
                ElementsAre("Sound : Target audio output device found", "Sound : Output to vest's motors released"));
}

TEST_F(VestOutput, AShortSampleFillsBothBuffersWithZerosAfterItAndOppositePans) {
    // The file holds 100 raw 0x7F bytes with no header. The test expects those same 100 bytes at
    // the start of each buffer.
    std::ofstream(std::filesystem::path(folder) / "vibration.wav", std::ios::binary) << std::string(100, '\x7F');
    offered = {kVestDeviceName};
    startVestOutput(&window);
    ASSERT_EQ(record.buffers.size(), 2u);
    for (const BufferRecord& buffer : record.buffers) {
        EXPECT_EQ(buffer.description.dwSize, 36u);
        EXPECT_EQ(buffer.description.dwFlags, 0x40E0u);
        // 24000 bytes at 4 bytes per frame is 6000 frames, about 136 ms at 44100 Hz. The byte rate
        // is 44100 × 2 channels × 2 bytes = 176400.
        EXPECT_EQ(buffer.description.dwBufferBytes, 24000u);
        EXPECT_EQ(buffer.format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(buffer.format.nChannels, 2);
        EXPECT_EQ(buffer.format.nSamplesPerSec, 44100u);
        EXPECT_EQ(buffer.format.nAvgBytesPerSec, 176400u);
        EXPECT_EQ(buffer.format.nBlockAlign, 4);
        EXPECT_EQ(buffer.format.wBitsPerSample, 16);
        ASSERT_EQ(buffer.data.size(), 24000u);
        EXPECT_EQ(std::string(buffer.data.begin(), buffer.data.begin() + 100), std::string(100, '\x7F'));
        // The 24000 − 100 = 23900 bytes after the sample must all be zero. They would be 0xCC if
        // the vest code had not written them.
        EXPECT_EQ(std::count(buffer.data.begin() + 100, buffer.data.end(), 0), 23900);
    }
    // Creation order fixes the roles: the first buffer is panned right and the second left, and
    // the getters return them in that order.
    EXPECT_THAT(record.buffers[0].pans, ElementsAre(DSBPAN_RIGHT));
    EXPECT_THAT(record.buffers[1].pans, ElementsAre(DSBPAN_LEFT));
    EXPECT_EQ(vestRightMotorBuffer(), record.made[0].get());
    EXPECT_EQ(vestLeftMotorBuffer(), record.made[1].get());

    releaseVestOutput();
    for (const BufferRecord& buffer : record.buffers) {
        // Release stops and releases each buffer exactly once, and the getters then return null.
        EXPECT_EQ(buffer.stops, 1);
        EXPECT_EQ(buffer.releases, 1);
    }
    EXPECT_EQ(vestRightMotorBuffer(), nullptr);
    EXPECT_THAT(soundLines(), ElementsAre("Sound : Target audio output device found", "Sound : .wav file found",
                                          "Sound : Output to a vest's motor successfuly initialized",
                                          "Sound : Output to a vest's motor successfuly initialized",
                                          "Sound : Output to vest's motors released"));
}

// The system's own DirectSound (DSOUND.dll by ordinal): whatever outputs
// this machine has, none carries the vest's description.
TEST_F(VestOutput, TheSystemsDirectSoundIsAskedAndNothingMatches) {
    // Null entry points put the real system functions back in place of the fakes.
    useDirectSoundEntryPoints({nullptr, nullptr});
    startVestOutput(&window);
    EXPECT_EQ(vestRightMotorBuffer(), nullptr);
    releaseVestOutput();
    EXPECT_THAT(soundLines(), ElementsAre("Sound : Output to vest's motors released"));
}
