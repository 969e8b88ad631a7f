// Where the update comes from: the update server's base address (our content
// server, or the one named by the environment variable TALONIX_UPDATE_SERVER,
// for a staging server or tests) and the two fixed paths under it.
#pragma once

#include <string>

namespace update {

inline constexpr char kDefaultUpdateServer[] = "https://content.talonix.example";
inline constexpr char kVersionPath[] = "/Ardwyn/Talonix-User-Content/master/Talonix%20Vivezevad/version";
inline constexpr char kArchivePath[] =
    "/Ardwyn/Talonix-User-Content/master/Talonix%20Vivezevad/Talonix%20Vivezevad%20Application.rar";

// TALONIX_UPDATE_SERVER when set (a trailing "/" dropped), else the default.
std::string updateServerBase();
// TALONIX_UPDATE_CA: a file of CA certificates (PEM) that the server's
// certificate must chain to, instead of the system's store; empty when unset.
std::string updateCaFile();

}  // namespace update
