# Shared settings of the project's scripts; sourced, not run.
: "${TALONIX_DEPS:=$HOME/.cache/talonix-deps}"
: "${WINEPREFIX:=$HOME/.cache/talonix-wine}"
export TALONIX_DEPS WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# winemenubuilder off: shortcuts made under Wine (the installer tests) stay out
# of the host's menus.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
export WINEARCH=win64
CURL_VERSION=7.88.1
ZYDIS_VERSION=4.0.0
SEVENZIP_VERSION=26.3.1
# The prefix of Wine slot N, where scripts/test runs tests side by side.
talonix_slot_prefix() { printf '%s-slot%s\n' "$WINEPREFIX" "$1"; }
