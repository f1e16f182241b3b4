// The log engine and its template-driven log files (see KeshLogEngine.h). Templates hold
// placeholders "%Name|Width|Prefix|Suffix;" filled from each file's variable table; the
// message text is expanded together with the line template, so placeholders inside a message
// are filled too.
#include "foundation/KeshLogEngine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/CPUInfo.h"
#include "foundation/WinVer.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_system.h"
#include "runtime/Errors.h"
#include "runtime/Files.h"
#include "runtime/Strings.h"
#include "runtime/Units.h"

// Null until InitializeKeshLogEngine creates the engine, and null again after
// FinalizeKeshLogEngine; callers test it before reporting.
TKeshLogEngine* LogEngine = nullptr;

namespace {

const char* const kCRLF = "\r\n";

// A function-local static, so the clock exists on first use whatever the order of static
// initialisation; while it is empty, FormatDateTimeNow falls back to rtl::Now.
std::function<rtl::TDateTime()>& Clock() {
  static std::function<rtl::TDateTime()> clock;
  return clock;
}

// The DetalizationMode field gets width 25 with prefix "[" and suffix "]": at level 3 the text
// "[Errors, Warnings, Hints]" is exactly 25 characters. DateTime gets no format, so the file's
// DateTimeFormat applies, right-aligned in 45 columns.
std::string HeaderTemplateText() {
  const std::string rule(80, '=');
  const std::string thin(80, '-');
  return rule + kCRLF +
         "Log: %LogVersion|5;%DetalizationMode|25|[|];%DateTime|45;" + kCRLF +
         kCRLF +
         "System Information:" + kCRLF +
         "  Processor     : %Processor;" + kCRLF +
         "  Total Memory  : %TotalMemory;" + kCRLF +
         "  Free HD Space : %FreeHDSpace;" + kCRLF +
         "  OS            : %OS;" + kCRLF +
         thin;
}

std::string FooterTemplateText() {
  const std::string blanks(80, ' ');
  return std::string(80, '-') + kCRLF +
         "[ Errors : %ErrorsCount; ,  Warnings : %WarningsCount; ,  Hints : %HintsCount; ]" + kCRLF +
         blanks + kCRLF + blanks + kCRLF + blanks;
}

// What a report and the footers may need when memory has run out: the lines, their expansion and
// the file's path and buffers, many times over.
constexpr std::size_t kMemoryReserve = std::size_t{1} << 20;

// Wider fields are narrowed to this, so that a placeholder in a message cannot ask for a line
// of millions of blanks.
constexpr int kMaxFieldWidth = 1000;

// A width field is a decimal integer with an optional sign; anything else counts as no width.
bool ReadWidth(const std::string& text, int& width) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  // At most nine digits after the sign, so value * 10 cannot overflow int (999,999,999 at most).
  if (i == text.size() || text.size() - i > 9) return false;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value > kMaxFieldWidth) value = kMaxFieldWidth;
  // The sign is applied after narrowing; a negative width reaches Align as width <= 0, which turns
  // the whole field into an empty string.
  width = text[0] == '-' ? -value : value;
  return true;
}

// A line that finds no reader in time is dropped: the game does not wait for one.
void WriteStandardError(std::string text) {
  // Carriage returns are dropped and one LF added, so "a\r\nb" arrives as "a\nb\n".
  std::erase(text, '\r');
  text += '\n';
  platform::win32::WriteStandardError(text);
}

std::string Blanks(int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), ' ') : std::string(); }

// DetalizationMode 0 or above 3 gives empty text, so the header then shows only "[]".
std::string LevelText(uint8_t level) {
  switch (level) {
    case 1: return "Errors";
    case 2: return "Errors, Warnings";
    case 3: return "Errors, Warnings, Hints";
    default: return {};
  }
}

}  // namespace

// ---- TLogFile ----

TLogFile::TLogFile(const std::string& fullName)
    : HeaderTemplate(HeaderTemplateText()),
      FooterTemplate(FooterTemplateText()),
      FileName(rtl::ExtractFileName(fullName)),
      FilePath(rtl::ExtractFilePath(fullName)),
      LineTemplate("(%TimeFromStart||hh:nn:ss:zzz;) %MessagesCount||*;%MessageType||.; ") {}

TLogFile::~TLogFile() { Variables.clear(); }

// Names are not checked for duplicates; FindVariable returns the first match, so a later variable
// with a name already present is never seen.
void TLogFile::AddVariable(const std::string& name, const std::string& value) { Variables.push_back({name, value}); }

TConstant TLogFile::FindVariable(const std::string& name) const {
  for (const TConstant& c : Variables) {
    if (c.Name == name) return c;
  }
  return {};
}

// Only std::bad_alloc is caught; any other exception leaves through the caller.
template <typename Write>
void TLogFile::WithMemory(const Write& write) {
  try {
    write();
  } catch (const std::bad_alloc&) {
    // No retry without a reserve to free; the reserve is then not taken back here, but after the
    // next write that succeeds.
    if (Engine == nullptr || !Engine->ReleaseReserve()) return;
    try {
      write();
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  if (Engine != nullptr) Engine->RestoreReserve();
}

void TLogFile::AddMessage(const std::string& text, LogMessageType messageType) {
  // Every call is counted, also those filtered out or folded below.
  if (messageType == 1) ++ErrorsCount;
  if (messageType == 2) ++WarningsCount;
  if (messageType == 3) ++HintsCount;
  WithMemory([&] { WriteMessageLines(text, messageType); });
}

void TLogFile::WriteMessageLines(const std::string& text, LogMessageType messageType) {

  // Cut before copying: a message may be a whole answer of many megabytes.
  const bool cut = static_cast<int64_t>(text.size()) > MaxMessageLength && MaxMessageLength >= 0;
  // A negative MaxMessageLength turns cutting off. At the default 1000, a 5000-byte text keeps its
  // first 1000 bytes plus " - Message was cut!"; two long messages that differ only past the cut
  // then count as repeats.
  const std::string message =
      cut ? text.substr(0, static_cast<std::size_t>(MaxMessageLength)) + " - Message was cut!" : text;

  // Filtered messages were already counted. With DetalizationMode 2, hints are dropped but still
  // raise HintsCount in the footer.
  if (messageType > DetalizationMode || Disabled || Unusable) return;

  // A repeat writes nothing yet; it only raises the pending count, which is written when a
  // different message arrives or at Close.
  if (message == Last.LastMessage && messageType == Last.LastType) {
    ++Last.RepeatCount;
    return;
  }

  Open();
  // The record changes only once its line is written, so that a write that finds no memory can
  // be made again whole.
  if (Last.RepeatCount > 0) {
    // Expanded while RepeatCount and LastType still describe the old message, so MessagesCount and
    // MessageType show the repeat. Example: error "A" three times, then "B": RepeatCount is 2, and
    // this line reads "(hh:nn:ss:zzz) *2 ERROR !!! A" before B's line.
    WriteLine(ExpandTemplate(LineTemplate + Last.LastMessage));
    Last.RepeatCount = 0;
  }
  // The copy is made before writing, so the swap at the end cannot fail and the record changes in
  // one step.
  std::string last = message;
  const LogMessageType previousType = Last.LastType;
  try {
    // Set before expanding because the MessageType placeholder reads Last.LastType; restored on
    // failure so that the retry compares against the old record.
    Last.LastType = messageType;
    WriteLine(ExpandTemplate(LineTemplate + message));
  } catch (...) {
    Last.LastType = previousType;
    throw;
  }
  Last.LastMessage.swap(last);
}

bool TLogFile::AppendText(const std::string& text) {
  if (Unusable) return false;
  if (!ToStandardError) {
    try {
      // Every line reopens the file to append, so nothing waits in a buffer when the process dies.
      rtl::AppendFileBytes(FullPath(), text + kCRLF);
      return true;
    } catch (const rtl::EInOutError& e) {
      CannotWrite(e.Code);
      // For the main log, CannotWrite has just switched on standard error, so the failing line
      // falls through and is not lost.
      if (!ToStandardError) return false;
    }
  }
  WriteStandardError(text);
  return true;
}

void TLogFile::CannotWrite(int code) {
  // Only the file that is the engine's MainLog at this moment moves to standard error; a file with
  // no engine is always dropped.
  if (Engine == nullptr || Engine->MainLog != this) {
    Unusable = true;
    return;
  }
  ToStandardError = true;
  WriteStandardError("Log file \"" + FullPath() + "\" cannot be written (error " + std::to_string(code) + ": " +
                     platform::win32::ErrorText(static_cast<platform::win32::DWORD>(code)) + "); its lines follow here");
}

void TLogFile::Open() {
  if (Unusable) return;
  // On standard error the header is sent once, at the first opening; there is no file to check.
  if (ToStandardError) {
    if (!Opened) AppendText(ExpandTemplate(HeaderTemplate));
    Opened = true;
    return;
  }
  const std::string path = FullPath();
  const bool exists = rtl::FileExists(path);
  // The file's existence is checked at each opening: if it vanished after the first line, the next
  // opening writes a fresh header.
  if (Opened && exists) return;
  Opened = true;
  const std::string header = ExpandTemplate(HeaderTemplate) + kCRLF;
  try {
    // With RewriteOnOpen (the default), the first opening empties a file left by an earlier run;
    // otherwise the header is appended after the old contents.
    if (RewriteOnOpen || !exists) {
      rtl::WriteFileBytes(path, header);  // starts the file afresh, header first
    } else {
      rtl::AppendFileBytes(path, header);
    }
  } catch (const rtl::EInOutError& e) {
    CannotWrite(e.Code);
    if (ToStandardError) AppendText(ExpandTemplate(HeaderTemplate));
  }
}

void TLogFile::WriteLine(const std::string& line) {
  // A write that reaches this file again while a line is being written is dropped instead of
  // nesting.
  if (InWrite) return;
  InWrite = true;
  try {
    AppendText(line);
  } catch (...) {
    InWrite = false;  // no memory, which the next line may find
    throw;
  }
  InWrite = false;
}

void TLogFile::FlushRepeat() {
  // RepeatCount is left as it is.
  if (Last.RepeatCount > 0) AppendText(ExpandTemplate(LineTemplate + Last.LastMessage));
}

void TLogFile::Close() {
  // A file that was never opened gets no footer, so a run without messages leaves no file.
  if (Disabled || !Opened || Unusable) return;
  WithMemory([&] {
    // Open first, so that a file removed during the run gets its header back before the footer.
    Open();
    FlushRepeat();
    AppendText(ExpandTemplate(FooterTemplate));
  });
}

std::string TLogFile::ExpandTemplate(const std::string& templateText) {
  std::string out;
  const std::size_t n = templateText.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = templateText[i];
    // A '%' that is the last character is kept as it stands.
    if (c != '%' || i + 1 == n) {
      out += c;
      ++i;
      continue;
    }
    const std::size_t close = templateText.find(';', i + 1);
    // Without a ';' the rest of the text is one placeholder body.
    const std::size_t bodyEnd = close == std::string::npos ? n : close;
    const std::string body = templateText.substr(i + 1, bodyEnd - i - 1);
    i = close == std::string::npos ? n : close + 1;

    std::string fields[4];
    std::size_t start = 0;
    // Up to four fields; missing ones stay empty, and text after a fourth '|' is dropped:
    // "%A|1|p|s|x;" gives suffix "s".
    for (int f = 0; f < 4; ++f) {
      const std::size_t bar = body.find('|', start);
      fields[f] = body.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    out += ExpandVariable(fields[0], fields[1], fields[2], fields[3]);
  }
  return out;
}

std::string TLogFile::ExpandVariable(const std::string& name, const std::string& width, const std::string& prefix,
                                     const std::string& suffix) {
  if (name.empty()) return {};
  const TConstant variable = FindVariable(name);
  // An unknown name comes back as "%" plus its non-empty fields joined by '|', without the ';':
  // "%foo||x;" gives "%foo|x". A message "50% done; ok" becomes "50% done ok".
  if (variable.Name.empty()) {
    std::string text = "%" + name;
    for (const std::string* field : {&width, &prefix, &suffix}) {
      if (!field->empty()) text += "|" + *field;
    }
    return text;
  }

  int w = 0;
  const bool hasWidth = ReadWidth(width, w);

  // Left-aligned and cut: "1.50" at width 5 gives "1.50 ".
  if (name == "LogVersion") return hasWidth ? Align(variable.Value, ' ', w, true) : variable.Value;
  if (name == "DetalizationMode") {
    std::string text = prefix + LevelText(DetalizationMode) + suffix;
    return hasWidth ? Align(text, ' ', w, true) : text;
  }
  // The prefix field is taken as the format; the right alignment keeps the last 45 characters of a
  // longer text.
  if (name == "DateTime") {
    std::string text = FormatDateTimeNow(prefix);
    return hasWidth ? Align(text, ' ', w, false) : text;
  }
  if (name == "TimeFromStart") {
    std::string text = FormatTimeFromStart(prefix);
    return hasWidth ? Align(text, ' ', w, false) : text;
  }
  if (name == "MessagesCount") {
    if (Last.RepeatCount > 1) {
      std::string count = std::to_string(Last.RepeatCount);
      return prefix + (hasWidth ? Align(count, ' ', w, false) : count) + suffix;
    }
    // A count is shown only from two repeats on; with a width, blanks of width plus prefix and
    // suffix length keep the columns in line, so "%MessagesCount|3|*;" gives four blanks for no
    // count and "* 12" for twelve.
    return hasWidth ? Blanks(w + static_cast<int>(prefix.size() + suffix.size())) : std::string();
  }
  // On a fresh line an error shows ".ERROR !!!" from the line template's prefix "."; on a repeat
  // line the caption is right-aligned in the same width, giving " ERROR !!!". Hints show their
  // caption without prefix, plain messages nothing; width is ignored.
  if (name == "MessageType") {
    const LogMessageType type = Last.LastType;
    if (type == 1 || type == 2) {
      const std::string& caption = TypeCaptions[type];
      if (Last.RepeatCount == 0) return prefix + caption;
      return Align(caption, ' ', static_cast<int>(caption.size() + prefix.size()), false);
    }
    if (type == 3) return TypeCaptions[3];
    return {};
  }
  int32_t counter = 0;
  if (name == "ErrorsCount") {
    counter = ErrorsCount;
  } else if (name == "WarningsCount") {
    counter = WarningsCount;
  } else if (name == "HintsCount") {
    counter = HintsCount;
  } else {
    // Width, prefix and suffix are ignored for stored values.
    return variable.Value;  // Processor, TotalMemory, OS, FreeHDSpace and any added variable
  }
  std::string text = std::to_string(counter);
  return hasWidth ? Align(text, ' ', w, false) : text;
}

// Width <= 0 yields an empty string. Left alignment pads then keeps the first width characters
// ("ab" at 4 gives "ab  "); right alignment keeps the last ones ("12345" at 3 gives "345").
std::string TLogFile::Align(const std::string& value, char fill, int width, bool leftAligned) {
  if (width <= 0) return {};
  const std::string padding(static_cast<std::size_t>(width), fill);
  if (leftAligned) return (value + padding).substr(0, static_cast<std::size_t>(width));
  const std::string joined = padding + value;
  return joined.substr(joined.size() - static_cast<std::size_t>(width));
}

std::string TLogFile::FormatDateTimeNow(const std::string& format) const {
  const rtl::TDateTime now = Clock() ? Clock()() : rtl::Now();
  return rtl::FormatDateTime(format.empty() ? DateTimeFormat : format, now);
}

std::string TLogFile::FormatTimeFromStart(const std::string& format) const {
  const uint32_t start = Engine ? Engine->StartTicks : 0;
  // Start 4,294,967,000 and now 704 give 1,000 ms, since the subtraction is taken modulo 2^32.
  const uint32_t elapsed = platform::win32::GetTickCount() - start;  // unsigned: survives the wrap
  // TDateTime counts days, hence the 86,400,000 ms per day: 3,723,004 ms formats as 01:02:03:004.
  const rtl::TDateTime days = static_cast<double>(elapsed) / 86400000.0;
  return rtl::FormatDateTime(format.empty() ? TimeFormat : format, days);
}

// ---- TKeshLogEngine ----

TKeshLogEngine::TKeshLogEngine() {
  // The reserve exists before any report. GetSysInfo must run before AddLogFile, which copies its
  // texts into the file's variables; later changes to those strings do not reach files already
  // added.
  RestoreReserve();
  StartTicks = platform::win32::GetTickCount();
  GetSysInfo();
  MainLog = AddLogFile(rtl::ProgramFolder() + "Log.txt");
}

TKeshLogEngine::~TKeshLogEngine() {
  MainLog = nullptr;
  // The files' destructors write nothing; footers come only from CloseAll.
  LogFiles.clear();
  ReleaseReserve();
}

bool TKeshLogEngine::ReleaseReserve() noexcept {
  if (reserve_ == nullptr) return false;
  std::free(reserve_);
  reserve_ = nullptr;
  return true;
}

void TKeshLogEngine::RestoreReserve() noexcept {
  if (reserve_ != nullptr) return;
  // A failed allocation leaves the pointer null, and the next call tries again.
  reserve_ = std::malloc(kMemoryReserve);
  // Touched, so that it is memory the process has and not only address space.
  if (reserve_ != nullptr) std::memset(reserve_, 0, kMemoryReserve);
}

TLogFile* TKeshLogEngine::AddLogFile(const std::string& fullName) {
  const std::string name = rtl::ExtractFileName(fullName);
  if (TLogFile* existing = FindLogFile(name)) {
    // Inside the constructor MainLog is still null, so this warning goes nowhere there. The
    // returned file keeps its first path.
    AddWarning("TKeshLogEngine.AddLogFile(" + name + ") - Log file already exists!");
    return existing;
  }
  auto file = std::make_unique<TLogFile>(fullName);
  file->Engine = this;
  file->AddVariable("LogVersion", "1.50");
  file->AddVariable("Processor", Processor);
  file->AddVariable("TotalMemory", TotalMemory);
  file->AddVariable("OS", OS);
  file->AddVariable("FreeHDSpace", FreeHDSpace);
  // Computed names are registered with empty values so that FindVariable finds them and
  // ExpandVariable reaches their branches; unregistered, they would be copied out as "%Name" text.
  for (const char* computed : {"DetalizationMode", "DateTime", "TimeFromStart", "MessagesCount", "MessageType",
                               "ErrorsCount", "WarningsCount", "HintsCount"}) {
    file->AddVariable(computed, "");
  }
  LogFiles.push_back(std::move(file));
  return LogFiles.back().get();
}

void TKeshLogEngine::AddMessage(const std::string& text) {
  if (MainLog) WriteMessage(text, 0, MainLog->FileName);
}
void TKeshLogEngine::AddError(const std::string& text) {
  if (MainLog) WriteMessage(text, 1, MainLog->FileName);
}
void TKeshLogEngine::AddWarning(const std::string& text) {
  if (MainLog) WriteMessage(text, 2, MainLog->FileName);
}
void TKeshLogEngine::AddHint(const std::string& text) {
  if (MainLog) WriteMessage(text, 3, MainLog->FileName);
}

void TKeshLogEngine::WriteMessage(const std::string& text, LogMessageType messageType, const std::string& fileName) {
  // A name with no registered file drops the message without counting it.
  if (TLogFile* file = FindLogFile(fileName)) file->AddMessage(text, messageType);
}

TLogFile* TKeshLogEngine::FindLogFile(const std::string& fileName) {
  // Exact, case-sensitive comparison of names; the first match wins.
  for (const auto& file : LogFiles) {
    if (file->FileName == fileName) return file.get();
  }
  return nullptr;
}

void TKeshLogEngine::CloseAll() {
  for (const auto& file : LogFiles) file->Close();
}

void TKeshLogEngine::GetSysInfo() {
  namespace w32 = platform::win32;
  try {
    Processor = rtl::Trim(GetCPUName());
    TCPUInfo info;
    GetCPUInfo(info);
    if (info.Features != 0) {
      Processor += " (";
      const std::pair<TCPUFeature, const char*> shown[] = {
          {cfMMX, "MMX "}, {cfSSE, "SSE "}, {cfSSE2, "SSE2 "}, {cfMMX2, "MMX2 "}, {cf3DNow, "3DNow "}, {cf3DNow2, "3DNow2 "}};
      // Fixed order, each name followed by a space that the Trim removes, so MMX and SSE give
      // "Name (MMX SSE)".
      for (const auto& [feature, text] : shown) {
        if (info.Has(feature)) Processor += text;
      }
      Processor = rtl::Trim(Processor) + ")";
    }

    // The whole 64-bit total: machines have long had more than 4 GB.
    w32::MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    // A failure here leaves TotalMemory, OS and FreeHDSpace empty.
    if (!w32::GlobalMemoryStatusEx(&memory)) return;
    // Shifted by 20 bits to whole megabytes: 17,179,869,184 bytes give "16384 Mb".
    TotalMemory = rtl::UIntToStr(memory.ullTotalPhys >> 20) + " Mb";

    OS = GetOSName();

    w32::ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
    if (!w32::GetDiskFreeSpaceExA(rtl::ProgramFolder().c_str(), &freeToCaller, &total, &totalFree)) return;
    // Counts all free bytes on the program folder's disk, not only those free to this user.
    FreeHDSpace = rtl::UIntToStr(totalFree.QuadPart / 1048576u) + " Mb";
  } catch (...) {
    // The texts not gathered yet stay empty.
  }
}

// One clock for all engines and files, since it lives in a function-local static.
void TKeshLogEngine::SetClockForTesting(std::function<rtl::TDateTime()> clock) { Clock() = std::move(clock); }

// ---- unit life ----

void InitializeKeshLogEngine() {
  if (LogEngine != nullptr) return;
  LogEngine = new TKeshLogEngine();
  // Registered once per process, even if the engine is finalised and created again; the finaliser
  // then finds LogEngine null and does nothing.
  static bool registered = false;
  if (!registered) {
    registered = true;
    rtl::AddFinalizer(FinalizeKeshLogEngine);
  }
}

void FinalizeKeshLogEngine() {
  if (LogEngine == nullptr) return;
  // CloseAll before delete, because the destructor writes no footers.
  LogEngine->CloseAll();
  delete LogEngine;
  LogEngine = nullptr;
}
