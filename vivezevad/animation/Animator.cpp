/*
 * Shows a five-frame picture in an OpenGL window that plays a short sequence on a kick and jitters
 * on a rumble. The window class must be registered before the single Animator is made through get.
 * Its constructor builds the window and context, loads the textures, and starts two detached
 * threads. renderLoop sends WM_PAINT, which the window procedure turns into paint. shakeLoop moves
 * the offsets, and each accepted kick runs kickSequence on its own thread to step frame_. Those
 * threads share frame_, the offsets, the animating_ and shaking_ flags and two wake events.
 * shutdown sets stopping_, signals both events, and frees the GL objects and the window.
 */
#include "Animator.h"

#include <dwmapi.h>
#include <wincodec.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "../common/Log.h"
#include "../common/SystemText.h"

#ifndef GL_BGRA_EXT
// Defined only where the system's gl.h lacks this extension name.
#define GL_BGRA_EXT 0x80E1
#endif

namespace {

// "\" separators: a long program folder reaches them in the extended-length
// form, which takes no "/".
constexpr const wchar_t* kFrameFiles[5] = {L"Animation\\Talonix-Anim0.png", L"Animation\\Talonix-Anim1.png",
                                           L"Animation\\Talonix-Anim2.png", L"Animation\\Talonix-Anim3.png",
                                           L"Animation\\Talonix-Anim4.png"};
// Checked in kickSequence; a kick below it ends before any frame changes.
constexpr int kKickThreshold = 43;  // weaker kicks do not move the picture

Animator* theAnimator = nullptr;  // written once, on the main thread

// A record of what the animation does, for tests and for looking into a
// user's report: TALONIX_ANIMATION_TRACE names a file that gets one line per
// frame loaded, frame shown and paint.
class Trace {
public:
    // The file is opened only when the variable is set and fits the buffer; a result of MAX_PATH
    // or more means the buffer was too small. Lines are appended, and sharing lets other processes
    // read the file meanwhile.
    Trace() {
        wchar_t path[MAX_PATH];
        DWORD n = GetEnvironmentVariableW(L"TALONIX_ANIMATION_TRACE", path, MAX_PATH);
        if (n > 0 && n < MAX_PATH)
            file_ = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    void line(const char* format, ...) {
        if (file_ == INVALID_HANDLE_VALUE) return;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        char text[256];
        // Each line starts with the performance-counter reading, so lines from different threads
        // can be ordered.
        int head = std::snprintf(text, sizeof text, "%lld ", static_cast<long long>(now.QuadPart));
        va_list args;
        va_start(args, format);
        int body = std::vsnprintf(text + head, sizeof text - static_cast<size_t>(head), format, args);
        va_end(args);
        if (head < 0 || body < 0) return;
        // vsnprintf returns the length it would have written, so the length is capped at what the
        // buffer holds without its terminator.
        size_t length = std::min(sizeof text - 1, static_cast<size_t>(head + body));
        DWORD written = 0;
        AcquireSRWLockExclusive(&lock_);  // one line at a time from every thread
        WriteFile(file_, text, static_cast<DWORD>(length), &written, nullptr);
        ReleaseSRWLockExclusive(&lock_);
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    SRWLOCK lock_ = SRWLOCK_INIT;
};

Trace& trace() {
    // Created on first use and never deleted, so every thread can still trace during shutdown.
    static Trace* const created = new Trace();
    return *created;
}

// Sets the pointer to null as well, so a second call does nothing.
template <typename Interface>
void release(Interface*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The frame's pixels as 32-bit BGRA with alpha, or empty. Frames are meant
// to be such images; any other PNG is converted rather than misread.
std::vector<uint8_t> decodeFrame(const wchar_t* path, UINT& width, UINT& height) {
    std::vector<uint8_t> pixels;
    IWICImagingFactory* factory = nullptr;
    // Tries the newer imaging factory first and falls back to the original one.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))) &&
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return pixels;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapSource* source = nullptr;
    // The 8192 limit keeps the byte count within UINT: 8192 × 8192 × 4 = 268,435,456.
    if (SUCCEEDED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                     &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) && width > 0 &&
        height > 0 && width <= 8192 && height <= 8192) {
        WICPixelFormatGUID format{};
        frame->GetPixelFormat(&format);
        // The frame is used directly with an AddRef, so that the release below stays balanced. On
        // a failed conversion, source stays null and the result is empty.
        if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
            source = frame;
            source->AddRef();
        } else {
            WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, &source);
        }
        if (source) {
            pixels.resize(static_cast<size_t>(width) * height * 4);
            // Rows are copied tightly packed, width × 4 bytes each; a failed copy leaves the
            // result empty.
            if (FAILED(source->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data())))
                pixels.clear();
        }
    }
    // Releases in reverse order of creation; pointers still null are skipped.
    release(source);
    release(frame);
    release(decoder);
    release(factory);
    return pixels;
}

}  // namespace

LRESULT CALLBACK animationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            // glViewport needs the context, which exists only once drawing_ is set.
            if (theAnimator && theAnimator->drawing_) glViewport(0, 0, LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_PAINT:
            // Only the animator's own window is painted here; any other window gets default
            // handling.
            if (theAnimator && theAnimator->window_ == window) {
                theAnimator->paint();
                return 0;
            }
            break;
        case WM_CLOSE:
        case WM_CHAR:
            // The window stays; the switch on the main window hides it.
            if (theAnimator && theAnimator->button_) SendMessageW(theAnimator->button_, BM_CLICK, 0, 0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerAnimationWindowClass(HINSTANCE instance, HICON icon) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // An own DC per window, which the GL context set up in the constructor keeps using.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = animationWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(RGB(230, 30, 30));
    windowClass.lpszClassName = L"OpenGLWindow";
    RegisterClassExW(&windowClass);
}

Animator* Animator::get(HINSTANCE instance, HWND rendererButton) {
    // Only the first call with an instance creates the animator. Later calls, or a null instance
    // before then, return what exists, possibly null.
    if (!theAnimator && instance) theAnimator = new Animator(instance, rendererButton);  // kept until exit
    return theAnimator;
}

// Each failure below returns early with drawing_ and hearsOutputs_ still false. The window may
// then exist, but nothing is drawn and outputs are ignored.
Animator::Animator(HINSTANCE instance, HWND rendererButton) : button_(rendererButton) {
    window_ = CreateWindowExW(0, L"OpenGLWindow", L"Talonix Animation", WS_CLIPSIBLINGS | WS_OVERLAPPEDWINDOW, 0, 0,
                              1920, 1080, nullptr, nullptr, instance, nullptr);
    if (!window_) {
        logLine("Animation : the animation window could not be created (%lu)\n", GetLastError());
        return;
    }
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;  // 40
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    const int chosen = ChoosePixelFormat(dc_, &format);
    if (!chosen || !SetPixelFormat(dc_, chosen, &format)) {
        logLine("Animation : no pixel format for OpenGL; the animation is not drawn\n");
        return;
    }
    ReleaseDC(window_, dc_);
    dc_ = GetDC(window_);
    // The context is made current on the constructing thread, and later GL calls outside the
    // render threads rely on that.
    context_ = wglCreateContext(dc_);
    if (!context_ || !wglMakeCurrent(dc_, context_)) {
        logLine("Animation : no OpenGL context; the animation is not drawn\n");
        return;
    }
    // A see-through, blurred background where the system offers one; where
    // it does not (older systems, Wine) the window is simply opaque.
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE;
    blur.fEnable = TRUE;
    // The result is not checked; without blur the window stays opaque.
    DwmEnableBlurBehindWindow(window_, &blur);

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    // A frame that fails to load keeps its texture name with no image, and paint still binds it.
    for (int i = 0; i < 5; ++i) loadFrame(i, programFilePath(kFrameFiles[i]).c_str());
    frame_ = 0;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Integer division: a rate of 60 gives 16 ms between repaints.
    framePeriod_ = 1000 / frameRate_;
    drawing_ = true;
    try {
        // Both threads capture this; the animator is never deleted, so the pointer stays valid.
        std::thread([this] { renderLoop(); }).detach();
        std::thread([this] { shakeLoop(); }).detach();
    } catch (const std::system_error&) {
        logLine("Animation : the animation threads could not start\n");
    }
    // Set last, so kicks and rumbles are accepted only once setup has reached this point.
    hearsOutputs_ = true;
}

// Forwards only when an animator exists and has finished its constructor, and not after shutdown.
void Animator::outputKicked(uint8_t power) {
    if (theAnimator && theAnimator->hearsOutputs_) theAnimator->kick(power);
}

void Animator::outputRumbled(uint8_t power, float durationSeconds) {
    if (theAnimator && theAnimator->hearsOutputs_) theAnimator->rumble(power, durationSeconds);
}

void Animator::loadFrame(int index, const wchar_t* path) {
    glGenTextures(1, &textures_[index]);
    glBindTexture(GL_TEXTURE_2D, textures_[index]);
    // The default minifying filter needs mipmaps; with only level 0 uploaded, the texture would be
    // unusable without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    UINT width = 0, height = 0;
    std::vector<uint8_t> pixels = decodeFrame(path, width, height);
    if (pixels.empty()) {
        logLine("Animation : Failed loading animation.\n");
        trace().line("load %d failed\n", index);
        return;
    }
    // BGRA source bytes are stored as RGBA texels, so WIC's pixel order needs no swizzling.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA_EXT,
                 GL_UNSIGNED_BYTE, pixels.data());
    trace().line("load %d %ux%u\n", index, width, height);
}

void Animator::show(bool on) {
    if (window_) ShowWindow(window_, on ? SW_SHOWDEFAULT : SW_HIDE);
}

// Sleeps first, then reports whether to go on; zero skips the sleep.
bool Animator::sleepUnlessStopping(DWORD milliseconds) const {
    if (milliseconds > 0) Sleep(milliseconds);
    return !stopping_;
}

// Repaints while something moves, and once more when it has come to rest,
// so that the last frame of a kick or the end of a shake is always shown.
void Animator::renderLoop() {
    // After motion stops, settling stays true for one more pass. That pass paints the rest state,
    // then clears settling, and the loop waits.
    bool settling = false;
    while (!stopping_) {
        const bool moving = animating_ || shaking_;
        const bool atRest = frame_ == 0 && offsetX_ == 0.0f && offsetY_ == 0.0f;
        if (moving || !atRest || settling) {
            DWORD_PTR result = 0;
            // The paint runs on the window's own thread. The timeout and abort-if-hung keep this
            // loop from blocking indefinitely on a stalled message queue.
            SendMessageTimeoutW(window_, WM_PAINT, 0, 0, SMTO_ABORTIFHUNG, 1000, &result);
            settling = moving || !atRest;
            if (!sleepUnlessStopping(framePeriod_ > 0 ? static_cast<DWORD>(framePeriod_) : 0)) return;
        } else {
            // At rest: nothing to draw until a kick or a rumble.
            WaitForSingleObject(renderWake_, INFINITE);
        }
    }
}

void Animator::paint() {
    PAINTSTRUCT paintStruct;
    BeginPaint(window_, &paintStruct);
    if (drawing_) {
        // Read once, so a single quad uses one consistent frame and offset while other threads
        // change them.
        const int shown = frame_;
        const float x = offsetX_, y = offsetY_;
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glBindTexture(GL_TEXTURE_2D, textures_[shown]);
        // The quad fills clip space, shifted by the offset. The top edge (y + 1) takes texture row
        // 0, which is the image's first decoded row, so the picture is shown upright.
        glBegin(GL_QUADS);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(x + 1.0f, y + 1.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(x + 1.0f, y - 1.0f);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(x - 1.0f, y - 1.0f);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(x - 1.0f, y + 1.0f);
        glEnd();
        glFlush();
        trace().line("paint %d %.4f %.4f\n", shown, static_cast<double>(x), static_cast<double>(y));
    }
    EndPaint(window_, &paintStruct);
}

void Animator::kick(uint8_t power) {
    // Ignored while a sequence runs or when nothing is drawn; otherwise each kick gets its own
    // detached thread.
    if (animating_ || !drawing_) return;
    SetEvent(renderWake_);
    try {
        std::thread([this, power] { kickSequence(power); }).detach();
    } catch (const std::system_error&) {
    }
}

void Animator::kickSequence(uint8_t power) {
    if (power < kKickThreshold) return;
    animating_ = true;
    SetEvent(renderWake_);
    trace().line("kick %d\n", power);
    const struct {
        int frame;
        DWORD milliseconds;
    } steps[] = {{1, 10}, {2, 10}, {3, 10}, {4, 10}, {3, 5}, {2, 5}, {1, 5}, {0, 10}};
    for (const auto& step : steps) {
        frame_ = step.frame;
        trace().line("frame %d\n", step.frame);
        if (!sleepUnlessStopping(step.milliseconds)) break;
    }
    // Cleared even when stopping cuts the sequence short.
    animating_ = false;
}

// A duration of 0 makes the shake continuous until a rumble with a nonzero duration arrives; power
// 0 stops any shake.
void Animator::rumble(uint8_t power, float durationSeconds) {
    rumblePower_ = power;
    rumbleRemaining_ = durationSeconds;
    continuous_ = durationSeconds == 0.0f;
    SetEvent(shakeWake_);
}

void Animator::shakeLoop() {
    while (!stopping_) {
        // Read once per cycle, so a rumble arriving mid-cycle takes effect on the next one.
        const uint8_t power = rumblePower_;
        if ((continuous_ || rumbleRemaining_ > 0.0f) && power != 0) {
            // Each cycle takes 20 off the remaining amount: 50 runs three cycles (50, 30, 10)
            // before going negative.
            rumbleRemaining_ = rumbleRemaining_ - 20.0f;
            shaking_ = true;
            SetEvent(renderWake_);
            // In floating point: power / 2550 in integers is always 0.
            const double amplitude = power / 2550.0 * 0.15;
            const double angle = (std::rand() % 1000) * 6.2831855 / 1000.0;
            const float stepX = static_cast<float>(std::cos(angle) * amplitude);
            const float stepY = static_cast<float>(std::sin(angle) * amplitude);
            // Four steps in one direction, pausing 5 ms after only the first two; the reset below
            // then returns the picture to centre.
            for (int i = 0; i < 4; ++i) {
                offsetX_ = offsetX_ + stepX;
                offsetY_ = offsetY_ + stepY;
                if (i < 2 && !sleepUnlessStopping(5)) return;
            }
        } else if (shaking_) {
            if (!sleepUnlessStopping(20)) return;
            shaking_ = false;
        } else {
            // No rumble to shake with: wait for one.
            WaitForSingleObject(shakeWake_, INFINITE);
            if (stopping_) return;
        }
        // Every pass, including the one that ends the shake, recentres the picture.
        offsetX_ = 0.0f;
        offsetY_ = 0.0f;
    }
}

// The stop flag and both events come first, so each loop leaves its wait. The GL calls affect the
// context only when shutdown runs on the thread that called get.
void Animator::shutdown() {
    Animator* animator = theAnimator;
    if (!animator) return;
    animator->stopping_ = true;  // every thread ends within its period
    SetEvent(animator->renderWake_);
    SetEvent(animator->shakeWake_);
    animator->hearsOutputs_ = false;
    // Without a window there was no context or DC to free.
    if (!animator->window_) return;
    ShowWindow(animator->window_, SW_HIDE);
    if (animator->drawing_) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(5, animator->textures_);
        glDisable(GL_TEXTURE_2D);
        wglMakeCurrent(nullptr, nullptr);
        animator->drawing_ = false;
    }
    if (animator->dc_) ReleaseDC(animator->window_, animator->dc_);
    if (animator->context_) wglDeleteContext(animator->context_);
    DestroyWindow(animator->window_);
    // Cleared so that later show calls do nothing; the Animator object itself stays allocated.
    animator->window_ = nullptr;
}
