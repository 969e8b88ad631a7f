# Reads a diagnostics report as any zip tool would: checks every item's CRC,
# extracts everything, and leaves "result" (first line "ok", then the item
# names) for the test under Wine, which cannot wait for a Unix process.
import os
import sys
import zipfile

archive, out = sys.argv[1], sys.argv[2]
try:
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        z.extractall(os.path.join(out, "files"))
        result = "ok\n" + "\n".join(z.namelist()) if bad is None else "bad item " + bad
except Exception as error:  # any failure is the test's answer
    result = "error " + repr(error)
with open(os.path.join(out, "result.tmp"), "w", encoding="utf-8") as f:
    f.write(result + "\n")
os.rename(os.path.join(out, "result.tmp"), os.path.join(out, "result"))
