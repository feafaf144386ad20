/*
 * Brings the drawing engine up once per process; later calls only bring the pens into line with
 * the current background. A first start tries the data-file candidates in order, then installs the
 * readers, the device callbacks, the colour map, the pens and the brushes. g_engineStarted is set
 * last, so after a failed start the next call goes through the whole sequence again.
 * g_dataFileMissing lets a caller tell a missing data file from a device that would not start.
 */
#include "app/engine_start.h"

#include <cstdlib>

#include "app/device.h"
#include "app/load.h"
#include "app/settings.h"
#include "engine/core/codepage.h"
#include "engine/core/device.h"
#include "engine/core/engine_state.h"
#include "engine/core/engine_util.h"
#include "engine/core/reader.h"
#include "engine/regen/device_protocol.h"
#include "fw/string_ids.h"
#include "platform/win/console.h"
#include "platform/win/locale.h"
#include "platform/win/sysfiles.h"
#include "services/fonts.h"

int g_engineStarted = 0;
// The background the pens were last built for; a different value at the next start call has them
// rebuilt.
COLORREF g_background = 0;

namespace {

int g_dataFileMissing = 0;
int g_missingReported = 0;

const char kSupportAddress[] = "support@quorvane.example";

// The flag is set on each failure, but the message box appears only for the first one in the
// process.
void reportMissingDataFile() {
  g_dataFileMissing = 1;
  if (g_missingReported) return;
  g_missingReported = 1;
  CFwString contact(FwStringRef(kStrContact));
  CFwString text;
  text.Format("Lost vexinit.dat\n%s %s", contact.c_str(), kSupportAddress);
  ConsoleMessageBox(text, "Rastelle", MB_ICONERROR);
}

}  // namespace

void EngineDataFileCandidates(std::string out[5]) {
  out[0] = SysProgramDataFolder() + "vexinit.dat";
  const char* env = getenv("RASTELLE_DATA");
  std::string data = env && *env ? env : "/usr/share/rastelle";
  // One trailing slash is dropped, so "/opt/data/" gives "/opt/data/vexinit.dat". The string is
  // never empty here, which back() needs.
  if (data.back() == '/') data.pop_back();
  out[1] = data + "/vexinit.dat";
  out[2] = data + "/WINNT/vexinit.dat";
  out[3] = data + "/WINDOWS/vexinit.dat";
  out[4] = data + "/Program Files/Common Files/System/vexinit.dat";
}

int EngineDataFileMissing() { return g_dataFileMissing; }

void InstallDeviceCallbacks() {
  engSetLineToCallback(DevLineTo);
  engSetMoveToCallback(DevMoveTo);
  engSetPolygonCallback(DevPolygon);
  engSetPolyPolygonCallback(DevFillPolyPolygon);
  engSetColorCallback(DevSetColor);
  regenSetTrueColorSink(DevTrueColor);
  engSetLineweightCallback(DevSetLineweight);
  engSetFontFileFinder(DevFindFontFile);
  engSetTrueTypeResolver(DevFindTrueTypeFace);
  engSetGlyphOutlineCallback(DevGlyphOutline);
  engSetXrefFileFinder(DevFindXrefFile);
}

int StartDrawingEngine() {
  COLORREF background = DeviceEffectiveBackground();
  if (g_engineStarted) {
    if (background != g_background) {
      DeviceBuildPens(background);
      g_background = background;
    }
    return 1;
  }
  std::string candidates[5];
  EngineDataFileCandidates(candidates);
  int started = 0;
  for (const std::string& path : candidates) {
    int16_t code = 0;
    // A path of 4096 bytes or more is passed over and the next candidate is tried.
    if (path.size() < 4096 && engStart(path.c_str(), &code)) {
      started = 1;
      break;
    }
  }
  if (!started) {
    reportMissingDataFile();
    return 0;
  }
  g_dataFileMissing = 0;
  fileInstallDwgReaders();
  fileInstallDxfReaders();
  engSetPermissiveLoad();
  cpSetDrawingCodePage(cpFromWindowsCodePage((uint16_t)LocaleAnsiCodePage()));
  engSetLoadProgressCallback(OnLoadProgress);
  if (!engStartDevice()) {
    // The engine is stopped again so that a later call can start it afresh.
    engStop();
    return 0;
  }
  InstallDeviceCallbacks();
  // Identity map: each colour number from 0 to 255 stands for itself.
  for (int i = 0; i < 256; i++) engColorMap[i] = (int16_t)i;
  regenSetDisplayListMode(0);
  engSetLineweightScale(100.0);
  engSetRawLineweightMode(1);
  g_background = DeviceEffectiveBackground();
  DeviceBuildPens(g_background);
  DeviceBuildBrushes();
  g_engineStarted = 1;
  return 1;
}
