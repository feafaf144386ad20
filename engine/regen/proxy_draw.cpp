#include "engine/regen/proxy_draw.h"

// Drawing from the stream is not available yet: nothing is drawn and the caller is told so.
int16_t regenDrawProxyGraphics(DrawingDb*, MemBlob*, const Mat4, Mat4*, const LinetypeRecord*, DrawingDb*, int16_t,
                               int16_t, EntityHeader*) {
  return 0;
}
