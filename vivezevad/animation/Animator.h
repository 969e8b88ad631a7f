// The kick animation: a window of its own showing the device recoil on
// every kick and shake during rumbles, drawn with OpenGL from five frames
// ("Animation/Talonix-Anim0.png" at rest to "Anim4.png" at full recoil).
// It exists once the user first turns "Display Talonix\nrenderer" on; from
// then on (once it draws) every kick and rumble sent moves it.
//
// All drawing happens on the main thread, which owns the window and the
// OpenGL context; a render thread asks for repaints while something moves,
// a shake thread moves the picture during rumbles, and each kick sequence
// runs on a thread of its own.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class Animator {
public:
    // The animator, created (on the main thread) when there is none and an
    // instance is given; else the existing one, or null.
    static Animator* get(HINSTANCE instance = nullptr, HWND rendererButton = nullptr);
    // The way out: hides the window, frees the textures and the context,
    // destroys the window. The threads stop within one period.
    static void shutdown();
    // An output the device library sent, from any thread: nothing until the
    // animator exists and draws, and nothing after the way out.
    static void outputKicked(uint8_t power);
    static void outputRumbled(uint8_t power, float durationSeconds);

    void show(bool on);
    void kick(uint8_t power);
    void rumble(uint8_t power, float durationSeconds);

    HWND window() const { return window_; }

private:
    Animator(HINSTANCE instance, HWND rendererButton);
    void loadFrame(int index, const wchar_t* path);
    void renderLoop();
    void shakeLoop();
    void kickSequence(uint8_t power);
    bool sleepUnlessStopping(DWORD milliseconds) const;

    friend LRESULT CALLBACK animationWindowProc(HWND, UINT, WPARAM, LPARAM);
    void paint();

    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    HWND window_ = nullptr;
    HWND button_ = nullptr;
    bool drawing_ = false;  // a pixel format and a context: the threads run
    unsigned textures_[5] = {};
    std::atomic<int> frame_{0};
    std::atomic<bool> animating_{false};
    std::atomic<bool> shaking_{false};
    std::atomic<bool> continuous_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> hearsOutputs_{false};
    // Idle threads wait on these instead of polling: a kick or a rumble
    // wakes them, and so does the way out.
    HANDLE renderWake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE shakeWake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<uint8_t> rumblePower_{0};
    std::atomic<float> rumbleRemaining_{0.0f};
    std::atomic<float> offsetX_{0.0f}, offsetY_{0.0f};
    int frameRate_ = 120;
    int framePeriod_ = 1000 / 120;
};

// Registers the "OpenGLWindow" class (at start-up).
void registerAnimationWindowClass(HINSTANCE instance, HICON icon);
