/*
 * Runs the window's conversion on a worker thread, reaching the dialog only through the links in
 * the job. The output type is read once, before the first drawing, so the prepared run and the
 * file extension agree for the whole list. Each drawing then passes through ConvertOneDrawing,
 * whose outcome becomes its status.
 */
#include "app/convert_thread.h"

#include "app/driver.h"
#include "app/load.h"
#include "app/output_names.h"
#include "app/settings.h"
#include "fw/string_ids.h"

namespace {

CFwString baseNameOf(const CFwString& path) {
  int slash = path.ReverseFind('/');
  // "/a/b.dwg" has length 8 and its last slash at 2, so the rightmost 5 characters remain:
  // "b.dwg".
  return slash >= 0 ? path.Right(path.GetLength() - slash - 1) : path;
}

}  // namespace

const char* OutputExtensionWord(int outputType) {
  // Indexed by OutputTypeCode, so the order must match that enum: 4 gives "png".
  static const char* const kWords[] = {"tif", "jpg", "bmp", "gif", "png", "tga", "pcx", "wmf", "emf"};
  return outputType >= 0 && outputType < 9 ? kWords[outputType] : "bmp";
}

unsigned ConvertThreadProc(ConvertJob* job) {
  CFwString prefix(FwStringRef(kStrConvertingPrefix));
  CFwString converting(FwStringRef(kStrConverting));
  CFwString completed(FwStringRef(kStrCompleted));
  CFwString invalid(FwStringRef(kStrInvalidFile));
  CFwString failed(FwStringRef(kStrFailed));
  CFwString done(FwStringRef(kStrConvertDone));

  // BMP stands when there is no settings object.
  int outputType = 2;
  if (ConvertSettings* s = GetSettings()) s->GetOutputType(outputType);
  ConvertRun run;
  PrepareConvertRun(outputType, &run);
  const char* extension = OutputExtensionWord(outputType);

  // The count is asked again after each entry.
  for (int i = 0; i < job->m_list->GetItemCount(); i++) {
    CFwString drawing = job->m_list->GetItemText(i);
    job->m_status->SetStatusText(prefix + baseNameOf(drawing));
    job->m_list->SetItemStatus(i, converting);
    DrawingOutcome outcome = ConvertOneDrawing(run, drawing, [&drawing, extension](const char* layout) {
      // Works on a copy, so one layout's name never carries into the next.
      CFwString path = drawing;
      if (layout) InsertLayoutName(path, layout);
      return MakeOutputFileName(path, extension);
    });
    if (outcome == DRAWING_INVALID) {
      // Nothing was converted: the next entry follows at once.
      job->m_list->SetItemStatus(i, invalid);
      continue;
    }
    job->m_list->SetItemStatus(i, outcome == DRAWING_COMPLETED ? completed : failed);
    // Tested after the status is written, so the current drawing still shows its result.
    if (job->m_stop.load()) break;
  }
  // The engine is left empty on the thread that used it.
  CloseDrawing();
  // Also reached after a stop; must precede ConvertDone, after which the job may be freed.
  job->m_status->SetStatusText(done);
  job->m_dialog->ConvertDone();
  return 0;
}
