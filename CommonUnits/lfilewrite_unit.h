// Writing files so that a failure is never taken for success: every write, flush, sync and
// rename is checked against what the system says, not against what a buffer accepted. (Qt 6.4's
// QSaveFile::commit() returns true when the write it makes itself fails: a small file stays in
// its buffer until then, so a full disk empties the file and reports nothing.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Replaces AFileName with ABytes: a temporary file beside it is written and closed, then renamed
// over it. With ADurable the file is synced before the rename and the rename itself is made
// durable (the folder synced on Linux; MOVEFILE_WRITE_THROUGH on Windows), so that once this
// returned true a power cut gives back the new bytes, and before it the old ones. On failure
// the old file is as it was, no temporary file is left, and AReason has the system's words.
bool ReplaceFileBytes(const std::string& AFileName, std::string_view ABytes, bool ADurable,
                      std::string& AReason);

// One file replaced in steps, so that files saved together share their syncs. Write puts the
// bytes in a temporary file beside it, or in AReuse, a file that is to go anyway (so that no
// file is created nor deleted, which costs a file system far more than the bytes), and with
// ADurable syncs them; Commit renames it over the file (MOVEFILE_WRITE_THROUGH on Windows with
// ADurable); SyncFolder then makes the renames durable on Linux. Until Commit the file is as it
// was. A step that fails leaves no temporary file (nor AReuse) and gives the system's words in
// AReason; an object destroyed before its Commit removes what it wrote.
class TFileReplace {
 public:
  explicit TFileReplace(std::string AFileName, std::string AReuse = {});
  ~TFileReplace();
  TFileReplace(const TFileReplace&) = delete;
  TFileReplace& operator=(const TFileReplace&) = delete;

  bool Write(std::string_view ABytes, bool ADurable, std::string& AReason);
  bool Commit(bool ADurable, std::string& AReason);

 private:
  std::string FFileName;
  std::string FReuse;
  std::string FTemp;  // written, not yet renamed
};

// Syncs the folder of AFileName, so that the renames of the files it holds survive a power cut
// (Linux; nothing to do on Windows, where the renames were written through).
bool SyncFolder(const std::string& AFileName, std::string& AReason);

// Appends ABytes to AFileName, created when missing; with ADurable they are on the disk when it
// returns true (the file's folder is not synced: a file that must survive a power cut is made
// with ReplaceFileBytes first). On failure the file is cut back to the size it had, so that no
// partial line stays, and AReason has the system's words.
bool AppendFileBytes(const std::string& AFileName, std::string_view ABytes, std::string& AReason,
                     bool ADurable = false);

// Removes from AFolder (UTF-8) the temporary files that a replace cut short by a kill or a power
// cut left there, those of any process but this one. The caller makes sure that no other program
// replaces files in that folder meanwhile.
void RemoveLeftTemporaries(const std::string& AFolder);

// Test seam: the files written here in the folder AFolder (as it is named in the file names,
// "./Data/Commande" for "./Data/Commande/Commandes.txt") are on a device with only ABytes left:
// a replace or append that writes more fails there as on a full disk, with the system's own
// message for it (the room a failed write took is given back, as its file goes or is cut back).
// A negative ABytes lifts the limit; an empty AFolder lifts every one.
void SetFolderSpaceForTests(const std::string& AFolder, int64_t ABytes);
