// The companion's one-per-session mutex: it exists exactly while a
// companion runs in the session (the companion creates it at its start and
// holds it until its process ends). The hook library only looks whether it
// exists, never keeping a handle to it, so that it never outlives the
// companion and a new companion's start is never taken for a second one.
#pragma once

constexpr wchar_t kCompanionInstanceMutex[] = L"Local\\TalonixVivezevad.Companion";
