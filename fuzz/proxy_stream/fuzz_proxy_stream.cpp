// Walks arbitrary bytes as a proxy graphics stream the way both users do: every command, the
// points of polylines, the bodies of meshes and shells, then explodes it into a small drawing.
#include <cstdint>
#include <cstring>

#include "engine/core/blob.h"
#include "engine/core/drawing.h"
#include "engine/core/engine_state.h"
#include "engine/core/entity.h"
#include "engine/core/entity_list.h"
#include "engine/core/handles_defaults.h"
#include "engine/core/header_vars.h"
#include "engine/core/host.h"
#include "engine/core/list.h"
#include "engine/regen/proxy_explode.h"
#include "engine/regen/proxy_stream.h"

namespace {

// Copies the input into a memory blob that the caller must destroy. It returns null just when the
// blob can't be created; for empty input, or if the write stream doesn't open, the blob comes back
// without data.
MemBlob* blobOf(const uint8_t* data, size_t size) {
  MemBlob* b = blobCreate(4096);
  if (!b) return nullptr;
  BlobStream* s = blobOpenWrite(b);
  if (s && size) blobWrite(s, data, int32_t(size));
  if (s) blobCloseWrite(s);
  return b;
}

// Reads command after command until proxyReadCommand fails, consuming the bodies of polylines,
// meshes and shells in between.
void walk(MemBlob* blob) {
  BlobStream* s = blobOpenRead(blob);
  if (!s) return;
  proxySkipStreamHeader(s);
  static ProxyCommand c;
  // The command is static and outlives each input, so clearing it keeps a points pointer from an
  // earlier run from being destroyed again below.
  std::memset(&c, 0, sizeof c);
  while (proxyReadCommand(s, &c)) {
    if (c.clip.points) blobDestroy(c.clip.points);
    // Cleared at once, so a later command that leaves the field untouched can't free the same blob
    // twice.
    c.clip.points = nullptr;
    double p[3];
    switch (c.opcode) {
      case PROXY_OP_POLYLINE:
      case PROXY_OP_POLYGON:
      case PROXY_OP_POLYLINE_NORMAL:
        // The count comes from the input: the first failed read ends the loop however large it is,
        // and zero or less reads no point.
        for (int32_t i = 0; i < c.count && proxyReadPoint3d(s, p); ++i) {
        }
        // Points may not be the whole body here, so the stream is moved explicitly to where the
        // next command is read.
        if (c.opcode == PROXY_OP_POLYLINE_NORMAL) blobSeek(s, c.next);
        break;
      case PROXY_OP_MESH: {
        ProxyMesh m;
        if (proxyReadMesh(s, c.rows, c.columns, &m)) proxyFreeMesh(&m);
        break;
      }
      case PROXY_OP_SHELL: {
        ProxyShell sh;
        if (proxyReadShell(s, c.count, &sh)) proxyFreeShell(&sh);
        break;
      }
      default:
        break;
    }
  }
  blobClose(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineState state;
  gEngine = &state;
  MemBlob* blob = blobOf(data, size);
  if (!blob) return 0;
  walk(blob);

  DrawingDb* db = dbCreate();
  if (db) {
    db->headerVars = static_cast<HeaderVars*>(hostMalloc(sizeof(HeaderVars)));
    if (db->headerVars) std::memset(db->headerVars, 0, sizeof(HeaderVars));
    db->modelSpaceEntities = dbListCreate();
    DbHandle seed{};
    seed.b[6] = 1;
    dbSetHandleSeed(db, &seed);
    static EntityHeader h;
    static EntityRecord r;
    h.kind = 500;
    dbInitEntityRecord(db, &h, &r);
    // The record borrows the blob, which must outlive the explode; it is destroyed once, at the
    // end, even when no drawing could be created.
    r.proxy.blob1 = blob;
    // Flags 4: no wrapper block, so no block list is needed.
    proxyExplodeGraphics(db, &h, &r, db->modelSpaceEntities, 4, nullptr);
    dbClose(db);
  }
  blobDestroy(blob);
  return 0;
}
