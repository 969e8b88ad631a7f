# Shared settings of the project's scripts; sourced, not run.
: "${TALONIX_DEPS:=$HOME/.cache/talonix-deps}"
: "${WINEPREFIX:=$HOME/.cache/talonix-wine}"
export TALONIX_DEPS WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
CURL_VERSION=7.88.1
ZYDIS_VERSION=4.0.0
