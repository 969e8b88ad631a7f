// Our archive layer, in the shape of bit7z: Bit7zLibrary, BitExtractor,
// BitArchiveWriter, BitException and the formats.
#pragma once

#include "bit7zlibrary.hpp"
#include "bitarchivewriter.hpp"
#include "bitexception.hpp"
#include "bitextractor.hpp"
#include "bitformat.hpp"
