// A tracking driver of the VR server emulation whose entry point cannot be
// hooked: its "HmdDriverFactory" export names data, not code. The server
// never calls it; it only shows how the hook library copes.
extern "C" {
unsigned char unhookableEntry[64] = {0xC3};
}
