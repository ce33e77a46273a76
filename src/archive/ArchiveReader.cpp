#include "archive/ArchiveReader.h"

#include "platform/MemberPath.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kw {

bool TArchiveBudget::Take(uint64_t bytes) {
    uint64_t left = Left_.load(std::memory_order_relaxed);
    do {
        if (bytes > left)
            return false;
    } while (!Left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
}

int TArchiveBudget::TakeHelpers(int wanted) {
    int free = Helpers_.load(std::memory_order_relaxed);
    int taken = 0;
    do {
        taken = std::clamp(free, 0, std::max(wanted, 0));
    } while (taken > 0 && !Helpers_.compare_exchange_weak(free, free - taken, std::memory_order_relaxed));
    return taken;
}

namespace {

// What libarchive reads an archive from: a file by its descriptor, or the bytes of a source (a member
// of the archive around it, or memory).
class TInput {
public:
    virtual ~TInput() = default;
    virtual uint64_t Size() const = 0;
    // Up to length bytes at offset, valid until the next call; empty at the end or on an error.
    virtual ByteView At(uint64_t offset, size_t length) = 0;
    // Set when a read failed: libarchive is told so, not that the archive ended.
    int Error = 0;

    // The callbacks' side.
    la_ssize_t Next(const void** buffer) {
        const ByteView bytes = At(Position, BlockBytes);
        *buffer = bytes.Data();
        if (bytes.Empty() && Error != 0)
            return -1;
        Position += bytes.Size();
        Packed += bytes.Size();
        return static_cast<la_ssize_t>(bytes.Size());
    }
    la_int64_t Seek(la_int64_t offset, int whence) {
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<int64_t>(Position);
        else if (whence == SEEK_END)
            base = static_cast<int64_t>(Size());
        int64_t to = 0;
        if (__builtin_add_overflow(base, offset, &to) || to < 0)
            return ARCHIVE_FATAL;
        Position = static_cast<uint64_t>(to);
        return to;
    }
    la_int64_t Skip(la_int64_t request) {
        if (request <= 0)
            return 0;
        const uint64_t size = Size();
        const uint64_t n = Position >= size ? 0 : std::min(static_cast<uint64_t>(request), size - Position);
        Position += n;
        return static_cast<la_int64_t>(n);
    }

    uint64_t Position = 0;
    // The bytes handed to libarchive: what the archive's unpacked bytes are measured against.
    uint64_t Packed = 0;
    static constexpr size_t BlockBytes = 128 * 1024;
};

class TFdInput final : public TInput {
public:
    explicit TFdInput(int fd) : Fd_(fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > 0)
            Size_ = static_cast<uint64_t>(st.st_size);
    }
    uint64_t Size() const override { return Size_; }
    ByteView At(uint64_t offset, size_t length) override {
        if (offset >= Size_)
            return {};
        length = static_cast<size_t>(std::min<uint64_t>(length, Size_ - offset));
        if (Buffer_.size() < length)
            Buffer_.resize(std::max(length, BlockBytes));
        size_t done = 0;
        while (done < length) {
            const ssize_t n =
                pread(Fd_, Buffer_.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                Error = errno;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        return ByteView(Buffer_.data(), done);
    }

private:
    int Fd_;
    uint64_t Size_ = 0;
    std::vector<uint8_t> Buffer_;
};

class TSourceInput final : public TInput {
public:
    explicit TSourceInput(TByteSource& source) : Source_(source) {}
    uint64_t Size() const override { return Source_.Size(); }
    ByteView At(uint64_t offset, size_t length) override {
        try {
            return Source_.Read(offset, length);
        } catch (...) {
            // Nothing may pass through libarchive's frames.
            Error = ENOMEM;
            return {};
        }
    }

private:
    TByteSource& Source_;
};

la_ssize_t ReadCallback(struct archive*, void* data, const void** buffer) {
    return static_cast<TInput*>(data)->Next(buffer);
}
la_int64_t SeekCallback(struct archive*, void* data, la_int64_t offset, int whence) {
    return static_cast<TInput*>(data)->Seek(offset, whence);
}
la_int64_t SkipCallback(struct archive*, void* data, la_int64_t request) {
    return static_cast<TInput*>(data)->Skip(request);
}

// What a zip's end record and central directory tell before libarchive is asked: how many entries it
// announces, and whether any of them is a member to read or walk. A zip whose central directory would
// hold more members than an archive may is walked by its local headers instead, so that libarchive
// never reads it whole; one with no member to read is not walked at all (a zip of sources in /usr).
struct TZipSurvey {
    uint64_t Entries = 0;
    // None when the central directory was not looked through (too large, or not where the end record
    // says); then libarchive finds out.
    std::optional<bool> Wanted;
};

std::optional<TZipSurvey> SurveyZip(TInput& input, const std::function<bool(std::string_view)>& wanted) {
    const uint64_t size = input.Size();
    constexpr uint64_t EndRecord = 22;
    constexpr uint64_t Tail = EndRecord + 0xFFFF;
    // The most of a central directory looked through here.
    constexpr uint64_t MaxDirectory = 16ull << 20;
    if (size < EndRecord)
        return std::nullopt;
    const uint64_t from = size > Tail ? size - Tail : 0;
    ByteView tail = input.At(from, static_cast<size_t>(size - from));
    if (tail.Size() < EndRecord)
        return std::nullopt;
    for (uint64_t at = tail.Size() - EndRecord + 1; at-- > 0;) {
        if (tail.U32(at) != 0x06054B50u)
            continue;
        TZipSurvey survey;
        survey.Entries = tail.U16(at + 10).value_or(0);
        uint64_t directorySize = tail.U32(at + 12).value_or(0);
        const uint64_t end = from + at;
        if (survey.Entries == 0xFFFF || directorySize == 0xFFFFFFFFu) {
            // A zip64 end record: its locator stands right before, and gives where the record is.
            if (at < 20 || tail.U32(at - 20) != 0x07064B50u)
                return survey;
            const uint64_t lo = tail.U32(at - 20 + 8).value_or(0);
            const uint64_t hi = tail.U32(at - 20 + 12).value_or(0);
            const ByteView record = input.At((hi << 32) | lo, 56);
            if (record.U32(0) != 0x06064B50u)
                return survey;
            survey.Entries = static_cast<uint64_t>(record.U32(32).value_or(0)) |
                             (static_cast<uint64_t>(record.U32(36).value_or(0)) << 32);
            directorySize = static_cast<uint64_t>(record.U32(40).value_or(0)) |
                            (static_cast<uint64_t>(record.U32(44).value_or(0)) << 32);
            return survey;
        }
        if (!wanted || directorySize > MaxDirectory || directorySize > end)
            return survey;
        // The directory ends where the end record begins, whatever lies before the zip.
        const ByteView directory = input.At(end - directorySize, static_cast<size_t>(directorySize));
        if (directory.Size() != directorySize)
            return survey;
        uint64_t entries = 0;
        bool any = false;
        for (uint64_t p = 0; p + 46 <= directory.Size(); ++entries) {
            if (directory.U32(p) != 0x02014B50u)
                return survey;
            const uint64_t nameLength = directory.U16(p + 28).value_or(0);
            const uint64_t extra = directory.U16(p + 30).value_or(0);
            const uint64_t comment = directory.U16(p + 32).value_or(0);
            const std::optional<ByteView> name = directory.Sub(p + 46, nameLength);
            if (!name)
                return survey;
            if (!any) {
                const std::string_view text(reinterpret_cast<const char*>(name->Data()), name->Size());
                any = wanted(MemberFileName(text));
            }
            p += 46 + nameLength + extra + comment;
        }
        if (entries == survey.Entries)
            survey.Wanted = any;
        return survey;
    }
    return std::nullopt;
}

struct TArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using TArchivePtr = std::unique_ptr<struct archive, TArchiveFree>;

// A reader of the formats and compressions we look inside. Only formats whose members lie in the
// archive itself: never mtree, whose entries name files on this machine, nor a compression that would
// run a program.
TArchivePtr NewArchive(bool streamZip) {
    TArchivePtr a(archive_read_new());
    if (!a)
        return a;
    struct archive* p = a.get();
    if (archive_zlib_version() != nullptr)
        archive_read_support_filter_gzip(p);
    if (archive_bzlib_version() != nullptr)
        archive_read_support_filter_bzip2(p);
    if (archive_liblzma_version() != nullptr) {
        archive_read_support_filter_xz(p);
        archive_read_support_filter_lzma(p);
        archive_read_support_filter_lzip(p);
    }
    if (archive_libzstd_version() != nullptr)
        archive_read_support_filter_zstd(p);
    if (archive_liblz4_version() != nullptr)
        archive_read_support_filter_lz4(p);
    archive_read_support_filter_compress(p);
    // The central directory where it can be read (a zip cut short is still read by its local headers).
    if (streamZip)
        archive_read_support_format_zip_streamable(p);
    else
        archive_read_support_format_zip(p);
    archive_read_support_format_7zip(p);
    archive_read_support_format_cab(p);
    archive_read_support_format_iso9660(p);
    archive_read_support_format_tar(p);
    archive_read_support_format_rar(p);
    archive_read_support_format_rar5(p);
    archive_read_support_format_xar(p);
    archive_read_support_format_lha(p);
    archive_read_support_format_cpio(p);
    return a;
}

std::string ArchiveError(struct archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr && *text != '\0' ? text : "unknown error";
}

// Whether libarchive's complaint is of something it does not read rather than of damage.
bool IsUnsupported(const std::string& text) {
    static const char* const Words[] = {"nsupported", "not supported", "Unrecognized", "codec"};
    return std::any_of(std::begin(Words), std::end(Words),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

// What a member's unpacking is counted against.
class TChargeSink {
public:
    virtual ~TChargeSink() = default;
    // Counts bytes about to be unpacked; false, counting none, when they would pass a cap.
    virtual bool Charge(uint64_t bytes) = 0;
    virtual uint64_t MemberCap() const = 0;
};

// A member's bytes, unpacked as far as they are read, into a reservation of its size: pages never
// written hold zeros, so that the holes of a sparse member and the zeros of a bomb cost no memory.
class TMemberSource final : public TByteSource {
public:
    TMemberSource(struct archive* a, struct archive_entry* entry, TChargeSink& walker);
    ~TMemberSource() override;
    TMemberSource(const TMemberSource&) = delete;
    TMemberSource& operator=(const TMemberSource&) = delete;

    uint64_t Size() const override { return Size_; }
    ByteView Read(uint64_t offset, uint64_t length) override;

    // Where the member's own data has been unpacked to (holes included).
    uint64_t Reached() const { return Reached_; }
    bool AtEnd() const { return Eof_; }
    // The member's cap was reached: what lies after it is not read.
    bool Capped() const { return Capped_; }
    // libarchive's status and text when the data could not be read on.
    int Status() const { return Status_; }
    const std::string& Error() const { return Error_; }

private:
    void FillTo(uint64_t end);
    void Store(const uint8_t* bytes, uint64_t offset, size_t size);

    struct archive* A_;
    TChargeSink& Walker_;
    uint64_t Size_ = 0;
    uint8_t* Bytes_ = nullptr;
    size_t Capacity_ = 0;
    bool Mapped_ = false;
    std::unique_ptr<uint8_t[]> Heap_;
    // [0, Valid_) holds the member as it is; the data ends at Reached_.
    uint64_t Valid_ = 0;
    uint64_t Reached_ = 0;
    uint64_t Produced_ = 0;
    bool Eof_ = false;
    bool Capped_ = false;
    bool Stopped_ = false;
    int Status_ = ARCHIVE_OK;
    std::string Error_;
};

class TWalker final : public TChargeSink {
public:
    TWalker(const TArchiveVisit& visit, const std::string& path) : V_(visit), Path_(path) {}

    // Reads only the member the member path names (ReadArchiveMember).
    void Target(std::string_view member) {
        for (const std::string_view level : MemberLevels(member))
            Target_.emplace_back(level);
    }
    bool Found() const { return Found_; }

    void Walk(TInput& input, const std::string& prefix, int level);

    // Counts bytes about to be unpacked; false, counting none, when they would pass a cap of the archive
    // or the scan, which ends the walk.
    bool Charge(uint64_t bytes) override {
        if (Ended_)
            return false;
        const uint64_t unpacked = Stats.Unpacked + bytes;
        if (unpacked < bytes || unpacked > V_.Limits.ArchiveBytes)
            return Limit(TProblemKind::ArchiveBytesLimit);
        if (unpacked > V_.Limits.RatioFloor && Top_ != nullptr &&
            unpacked / std::max<uint64_t>(V_.Limits.Ratio, 1) > Top_->Packed)
            return Limit(TProblemKind::CompressionRatioLimit);
        if (V_.Budget != nullptr && !V_.Budget->Take(bytes))
            return Limit(TProblemKind::ScanBytesLimit);
        Stats.Unpacked = unpacked;
        return true;
    }
    uint64_t MemberCap() const override { return V_.Limits.MemberBytes; }

    TArchiveStats Stats;

private:
    bool Limit(TProblemKind kind) {
        Note(kind, Member_);
        Ended_ = true;
        return false;
    }
    void Note(TProblemKind kind, const std::string& member, const std::string& detail = {}) {
        if (!V_.OnProblem)
            return;
        TProblem problem = KindProblem(kind, Path_);
        problem.Member = member;
        problem.Detail = detail;
        V_.OnProblem(problem, Ordinal_);
    }
    // What passing over the rest of the member costs: formats whose members share a compressed stream
    // (a compressed tar, a solid 7z, cab or rar) unpack it to pass over it.
    static bool SkipUnpacks(struct archive* a) {
        if (archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE)
            return true;
        const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
        return format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_CAB ||
               format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
    }
    // Passes over the member's data from reached on, counting what that unpacks; false when it passes a cap.
    bool PassOver(struct archive* a, struct archive_entry* entry, uint64_t reached, bool atEnd);
    // Reads or walks the member, or passes over it; false when its archive cannot be read on.
    bool Member(struct archive* a, struct archive_entry* entry, const std::string& name,
                const std::string& prefix, int level);

    const TArchiveVisit& V_;
    const std::string& Path_;
    std::vector<std::string> Target_;
    TInput* Top_ = nullptr;
    // The member being read, for the problems met while it is, and the entry of the outermost archive
    // it is in or under.
    std::string Member_;
    uint64_t Ordinal_ = 0;
    bool Ended_ = false;
    bool Found_ = false;
};

TMemberSource::TMemberSource(struct archive* a, struct archive_entry* entry, TChargeSink& walker)
    : A_(a), Walker_(walker) {
    const bool sized = archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0;
    const uint64_t declared = sized ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
    Capacity_ = static_cast<size_t>(std::min(sized ? declared : walker.MemberCap(), MaxMemberViewBytes));
    // Small members live on the heap; large ones in a reservation whose untouched pages cost nothing.
    constexpr size_t MapFrom = 1 << 20;
    if (Capacity_ > MapFrom) {
        void* map = mmap(nullptr, Capacity_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED)
            throw std::bad_alloc();
        Bytes_ = static_cast<uint8_t*>(map);
        Mapped_ = true;
    } else if (Capacity_ > 0) {
        Heap_ = std::make_unique<uint8_t[]>(Capacity_);
        Bytes_ = Heap_.get();
    }
    Size_ = Capacity_;
    // A member of no given size is as long as its data turns out to be.
    if (!sized) {
        FillTo(Capacity_);
        Size_ = Valid_;
    }
}

TMemberSource::~TMemberSource() {
    if (Mapped_)
        munmap(Bytes_, Capacity_);
}

void TMemberSource::Store(const uint8_t* bytes, uint64_t offset, size_t size) {
    uint8_t* to = Bytes_ + offset;
    if (!Mapped_) {
        std::memcpy(to, bytes, size);
        return;
    }
    // Pages of zeros are left unwritten: a fresh mapping reads as zeros, and costs nothing until written.
    constexpr size_t Page = 4096;
    static const uint8_t Zeros[Page] = {};
    size_t done = 0;
    while (done < size) {
        const auto at = reinterpret_cast<uintptr_t>(to + done);
        const size_t step = std::min(size - done, Page - (at & (Page - 1)));
        if (step != Page || std::memcmp(bytes + done, Zeros, Page) != 0)
            std::memcpy(to + done, bytes + done, step);
        done += step;
    }
}

void TMemberSource::FillTo(uint64_t end) {
    end = std::min<uint64_t>(end, Capacity_);
    while (Valid_ < end && !Eof_ && !Capped_ && !Stopped_ && Status_ == ARCHIVE_OK) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(A_, &block, &size, &offset);
        if (r == ARCHIVE_EOF) {
            // A hole at the end of a sparse member reads as zeros.
            Eof_ = true;
            Valid_ = Capacity_;
            break;
        }
        if (r < ARCHIVE_WARN || offset < 0 || static_cast<uint64_t>(offset) < Reached_) {
            Status_ = r < ARCHIVE_WARN ? r : ARCHIVE_FAILED;
            Error_ = r < ARCHIVE_WARN ? ArchiveError(A_) : "the member's data runs backwards";
            break;
        }
        if (r == ARCHIVE_WARN) {
            // Bytes that came with a warning (a checksum that does not match) are kept, and the member
            // is named.
            Status_ = ARCHIVE_WARN;
            Error_ = ArchiveError(A_);
        }
        const auto at = static_cast<uint64_t>(offset);
        uint64_t take = size;
        if (Produced_ + take > Walker_.MemberCap()) {
            take = Walker_.MemberCap() - Produced_;
            Capped_ = true;
        }
        if (!Walker_.Charge(take)) {
            Stopped_ = true;
            break;
        }
        Produced_ += take;
        if (at < Capacity_) {
            const auto stored = static_cast<size_t>(std::min<uint64_t>(take, Capacity_ - at));
            Store(static_cast<const uint8_t*>(block), at, stored);
            Valid_ = at + stored;
        } else {
            // Beyond what is looked at of a member: the rest is not read.
            Valid_ = Capacity_;
        }
        Reached_ = at + size;
        if (Valid_ >= Capacity_)
            break;
    }
}

ByteView TMemberSource::Read(uint64_t offset, uint64_t length) {
    if (offset >= Size_ || length == 0)
        return {};
    length = std::min(length, Size_ - offset);
    if (Valid_ < offset + length)
        FillTo(offset + length);
    const uint64_t valid = std::min(Valid_, Size_);
    if (offset >= valid)
        return {};
    return ByteView(Bytes_ + offset, static_cast<size_t>(std::min(length, valid - offset)));
}

bool TWalker::PassOver(struct archive* a, struct archive_entry* entry, uint64_t reached, bool atEnd) {
    if (atEnd || !SkipUnpacks(a))
        return true;
    const bool sized = archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0;
    if (sized && archive_entry_sparse_count(entry) == 0) {
        // Counted before, so that a bomb is refused before it is unpacked.
        const auto size = static_cast<uint64_t>(archive_entry_size(entry));
        return Charge(size > reached ? size - reached : 0);
    }
    // A size not told (or a sparse member's, whose data is less): unpacked here, and counted as it goes.
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF || r < ARCHIVE_WARN)
            return true;
        if (!Charge(size))
            return false;
    }
}

bool TWalker::Member(struct archive* a, struct archive_entry* entry, const std::string& name,
                     const std::string& prefix, int level) {
    const std::string member = JoinMemberLevel(prefix, name);
    const std::string_view fileName = MemberFileName(name);
    Member_ = member;
    bool read = false;
    bool walk = false;
    if (!Target_.empty()) {
        const bool hit =
            level <= static_cast<int>(Target_.size()) && name == Target_[static_cast<size_t>(level - 1)];
        read = hit && level == static_cast<int>(Target_.size());
        walk = hit && !read;
    } else {
        read = V_.WantMember && V_.WantMember(fileName);
        walk = V_.WantArchive && V_.WantArchive(fileName);
    }
    const bool encrypted = archive_entry_is_data_encrypted(entry) != 0;
    if ((read || walk) && encrypted)
        Note(TProblemKind::EncryptedMember, member);
    if (walk && !encrypted && level >= V_.Limits.Depth) {
        Note(TProblemKind::ArchiveDepthLimit, member);
        walk = false;
    }
    if (encrypted || (!read && !walk)) {
        if (!PassOver(a, entry, 0, false))
            Ended_ = true;
        Member_.clear();
        return true;
    }
    TMemberSource source(a, entry, *this);
    if (read) {
        TArchiveMember visited{member,
                               archive_entry_size_is_set(entry) != 0
                                   ? static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0))
                                   : 0,
                               archive_entry_mtime_is_set(entry) != 0 ? archive_entry_mtime(entry) : 0,
                               &source, Ordinal_};
        if (!Target_.empty())
            Found_ = true;
        if (V_.OnMember)
            V_.OnMember(visited);
    }
    if (walk && !Ended_) {
        TSourceInput inner(source);
        Walk(inner, member, level + 1);
        Member_ = member;
        if (!Target_.empty())
            Ended_ = true;
    }
    if (source.Capped())
        Note(TProblemKind::MemberBytesLimit, member);
    bool goesOn = true;
    if (source.Status() != ARCHIVE_OK) {
        const std::string& error = source.Error();
        Note(IsUnsupported(error) ? TProblemKind::UnsupportedArchive : TProblemKind::DamagedArchive, member,
             error);
        // After a fatal error libarchive cannot read this archive on; the archives around it go on.
        goesOn = source.Status() != ARCHIVE_FATAL;
    }
    if (goesOn && !Ended_ && !PassOver(a, entry, source.Reached(), source.AtEnd()))
        Ended_ = true;
    if (Found_)
        Ended_ = true;
    Member_.clear();
    return goesOn;
}

void TWalker::Walk(TInput& input, const std::string& prefix, int level) {
    const std::optional<TZipSurvey> zip = SurveyZip(input, [this, level](std::string_view name) {
        if (!Target_.empty())
            return level <= static_cast<int>(Target_.size()) &&
                   name == MemberFileName(Target_[static_cast<size_t>(level - 1)]);
        return (V_.WantMember && V_.WantMember(name)) || (V_.WantArchive && V_.WantArchive(name));
    });
    if (zip && zip->Wanted == false) {
        // Nothing in it to read: its members are counted as a walk would, unread.
        if (level == 1)
            Stats.Opened = true;
        Stats.Members += std::min(zip->Entries, V_.Limits.Members);
        return;
    }
    TArchivePtr a = NewArchive(zip && zip->Entries > V_.Limits.Members);
    if (!a) {
        Note(TProblemKind::OutOfMemory, prefix);
        return;
    }
    archive_read_set_callback_data(a.get(), &input);
    archive_read_set_read_callback(a.get(), ReadCallback);
    archive_read_set_seek_callback(a.get(), SeekCallback);
    archive_read_set_skip_callback(a.get(), SkipCallback);
    if (level == 1)
        Top_ = &input;
    if (archive_read_open1(a.get()) != ARCHIVE_OK) {
        if (input.Error != 0 && V_.OnProblem) {
            TProblem problem = FileProblem(Path_, input.Error);
            problem.Member = prefix;
            V_.OnProblem(problem, Ordinal_);
        } else {
            const std::string error = ArchiveError(a.get());
            Note(IsUnsupported(error) ? TProblemKind::UnsupportedArchive : TProblemKind::DamagedArchive,
                 prefix, error);
        }
        return;
    }
    if (level == 1)
        Stats.Opened = true;
    uint64_t entries = 0;
    while (!Ended_) {
        if (V_.Stopped && V_.Stopped()) {
            Ended_ = true;
            break;
        }
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r == ARCHIVE_RETRY)
            continue;
        if (r == ARCHIVE_FATAL || entry == nullptr) {
            const std::string error = ArchiveError(a.get());
            // An archive whose index is encrypted cannot be listed at all.
            if (entries == 0 && archive_read_has_encrypted_entries(a.get()) > 0)
                Note(TProblemKind::EncryptedMember, prefix);
            else
                Note(IsUnsupported(error) ? TProblemKind::UnsupportedArchive : TProblemKind::DamagedArchive,
                     prefix, error);
            // A damaged archive inside another ends only its own walk.
            if (level == 1)
                Ended_ = true;
            break;
        }
        ++entries;
        if (level == 1)
            Ordinal_ = entries;
        if (++Stats.Members > V_.Limits.Members) {
            Note(TProblemKind::ArchiveMembersLimit, prefix);
            Ended_ = true;
            break;
        }
        if (r == ARCHIVE_FAILED)
            continue;
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
            raw == nullptr || *raw == '\0') {
            if (!PassOver(a.get(), entry, 0, false))
                Ended_ = true;
            continue;
        }
        if (!Member(a.get(), entry, raw, prefix, level))
            break;
    }
    if (level == 1) {
        Stats.Packed = input.Packed;
        Top_ = nullptr;
    }
}

// An archive that stores its members as they are, read on several threads: each opens the archive
// again, walks its headers, passes over the members of the others (a seek) and reads its own. Only when
// reading every member the masks take cannot reach a cap, so that it gives what one thread gives.
class TParallelRead final : public TChargeSink {
public:
    TParallelRead(int fd, const std::string& path, const TArchiveVisit& visit)
        : Fd_(fd), Path_(path), V_(visit) {}

    // False, having handed nothing on, when the archive is not one to read so.
    bool Run(TArchiveStats& stats);

    bool Charge(uint64_t bytes) override {
        return Unpacked_.fetch_add(bytes, std::memory_order_relaxed) + bytes <= V_.Limits.ArchiveBytes;
    }
    uint64_t MemberCap() const override { return V_.Limits.MemberBytes; }

private:
    struct TPlanned {
        uint64_t Ordinal = 0;
        uint64_t Size = 0;
    };
    void Note(TProblemKind kind, const std::string& member, uint64_t ordinal,
              const std::string& detail = {}) {
        if (!V_.OnProblem)
            return;
        TProblem problem = KindProblem(kind, Path_);
        problem.Member = member;
        problem.Detail = detail;
        V_.OnProblem(problem, ordinal);
    }
    bool Open(TFdInput& input, TArchivePtr& a) {
        a = NewArchive(false);
        if (!a)
            return false;
        archive_read_set_callback_data(a.get(), &input);
        archive_read_set_read_callback(a.get(), ReadCallback);
        archive_read_set_seek_callback(a.get(), SeekCallback);
        archive_read_set_skip_callback(a.get(), SkipCallback);
        return archive_read_open1(a.get()) == ARCHIVE_OK;
    }
    // The entries of the archive, and the members to read among them; false when it is not one to read
    // apart.
    bool Plan(std::vector<TPlanned>& plan, std::vector<std::pair<uint64_t, std::string>>& encrypted);
    void Worker(const std::vector<uint64_t>& mine);

    const int Fd_;
    const std::string& Path_;
    const TArchiveVisit& V_;
    uint64_t Entries_ = 0;
    uint64_t IndexPacked_ = 0;
    std::atomic<uint64_t> Unpacked_{0};
    std::atomic<uint64_t> Packed_{0};
    std::atomic<uint64_t> Through_{UINT64_MAX};
    std::mutex ErrorMutex_;
    std::exception_ptr Error_;
    uint64_t ErrorAt_ = 0;
};

bool TParallelRead::Plan(std::vector<TPlanned>& plan,
                         std::vector<std::pair<uint64_t, std::string>>& encrypted) {
    TFdInput input(Fd_);
    TArchivePtr a;
    if (!Open(input, a))
        return false;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if ((r != ARCHIVE_OK && r != ARCHIVE_WARN) || entry == nullptr || ++Entries_ > V_.Limits.Members)
            return false;
        if (Entries_ == 1) {
            const int format = archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK;
            if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_NONE ||
                (format != ARCHIVE_FORMAT_ISO9660 && format != ARCHIVE_FORMAT_TAR &&
                 format != ARCHIVE_FORMAT_CPIO))
                return false;
        }
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
            raw == nullptr || *raw == '\0')
            continue;
        const std::string_view fileName = MemberFileName(raw);
        if (V_.WantArchive && V_.WantArchive(fileName))
            return false;
        if (!V_.WantMember || !V_.WantMember(fileName))
            continue;
        if (archive_entry_is_data_encrypted(entry) != 0) {
            encrypted.emplace_back(Entries_, raw);
            continue;
        }
        if (archive_entry_size_is_set(entry) == 0 || archive_entry_size(entry) < 0 ||
            static_cast<uint64_t>(archive_entry_size(entry)) > V_.Limits.MemberBytes)
            return false;
        plan.push_back({Entries_, static_cast<uint64_t>(archive_entry_size(entry))});
    }
    IndexPacked_ = input.Packed;
    return true;
}

void TParallelRead::Worker(const std::vector<uint64_t>& mine) {
    TFdInput input(Fd_);
    uint64_t ordinal = 0;
    try {
        TArchivePtr a;
        if (!Open(input, a))
            return;
        for (const uint64_t wanted : mine) {
            if (wanted > Through_.load(std::memory_order_relaxed) || (V_.Stopped && V_.Stopped()))
                break;
            struct archive_entry* entry = nullptr;
            bool found = false;
            while (ordinal < wanted) {
                const int r = archive_read_next_header(a.get(), &entry);
                if ((r != ARCHIVE_OK && r != ARCHIVE_WARN) || entry == nullptr)
                    break;
                found = ++ordinal == wanted;
            }
            if (!found)
                break;
            const char* utf8 = archive_entry_pathname_utf8(entry);
            const std::string member = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
            TMemberSource source(a.get(), entry, *this);
            TArchiveMember visited{member, static_cast<uint64_t>(archive_entry_size(entry)),
                                   archive_entry_mtime_is_set(entry) != 0 ? archive_entry_mtime(entry) : 0,
                                   &source, ordinal};
            if (V_.OnMember)
                V_.OnMember(visited);
            if (source.Capped())
                Note(TProblemKind::MemberBytesLimit, member, ordinal);
            if (source.Status() != ARCHIVE_OK) {
                Note(IsUnsupported(source.Error()) ? TProblemKind::UnsupportedArchive
                                                   : TProblemKind::DamagedArchive,
                     member, ordinal, source.Error());
                if (source.Status() == ARCHIVE_FATAL) {
                    // One thread would have read no member after it.
                    uint64_t through = Through_.load(std::memory_order_relaxed);
                    while (ordinal < through && !Through_.compare_exchange_weak(through, ordinal))
                        ;
                    break;
                }
            }
        }
    } catch (...) {
        // As from the walk on one thread: the error goes to the caller, the members after it unread.
        {
            std::lock_guard lock(ErrorMutex_);
            if (!Error_ || ordinal < ErrorAt_) {
                Error_ = std::current_exception();
                ErrorAt_ = ordinal;
            }
        }
        uint64_t through = Through_.load(std::memory_order_relaxed);
        while (ordinal < through && !Through_.compare_exchange_weak(through, ordinal))
            ;
    }
    Packed_.fetch_add(input.Packed, std::memory_order_relaxed);
}

bool TParallelRead::Run(TArchiveStats& stats) {
    std::vector<TPlanned> plan;
    std::vector<std::pair<uint64_t, std::string>> encrypted;
    try {
        if (!Plan(plan, encrypted))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint64_t total = 0;
    for (const TPlanned& p : plan)
        total += p.Size;
    if (plan.size() < 2 || total < V_.ParallelBytes || total > V_.Limits.ArchiveBytes)
        return false;
    if (V_.Budget != nullptr && !V_.Budget->Take(total))
        return false;
    const int wanted = std::min<int>(V_.Jobs, static_cast<int>(std::min<size_t>(plan.size(), 64))) - 1;
    const int helpers = V_.Budget != nullptr ? V_.Budget->TakeHelpers(wanted) : wanted;
    if (helpers < 1) {
        if (V_.Budget != nullptr)
            V_.Budget->Give(total);
        return false;
    }
    // The largest first, each to the thread with the least to read so far.
    const size_t threads = static_cast<size_t>(helpers) + 1;
    std::vector<size_t> order(plan.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return plan[x].Size > plan[y].Size; });
    std::vector<std::vector<uint64_t>> shares(threads);
    std::vector<uint64_t> load(threads, 0);
    for (const size_t i : order) {
        const size_t k = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        shares[k].push_back(plan[i].Ordinal);
        load[k] += plan[i].Size;
    }
    for (auto& share : shares)
        std::sort(share.begin(), share.end());
    for (const auto& [ordinal, member] : encrypted)
        Note(TProblemKind::EncryptedMember, member, ordinal);
    std::vector<std::thread> pool;
    try {
        for (size_t k = 1; k < threads; ++k)
            pool.emplace_back([this, &shares, k] { Worker(shares[k]); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: this one reads the shares of those that did not start.
        for (size_t k = pool.size() + 1; k < threads; ++k)
            shares[0].insert(shares[0].end(), shares[k].begin(), shares[k].end());
        std::sort(shares[0].begin(), shares[0].end());
    }
    Worker(shares[0]);
    for (std::thread& t : pool)
        t.join();
    if (V_.Budget != nullptr) {
        V_.Budget->GiveHelpers(helpers);
        const uint64_t used = Unpacked_.load();
        V_.Budget->Give(total > used ? total - used : 0);
    }
    stats.Opened = true;
    stats.Members = Entries_;
    stats.Unpacked = Unpacked_.load();
    stats.Packed = IndexPacked_ + Packed_.load();
    stats.Through = Through_.load();
    if (Error_)
        std::rethrow_exception(Error_);
    return true;
}

TArchiveStats Visit(TInput& input, const std::string& path, const TArchiveVisit& visit) {
    TWalker walker(visit, path);
    try {
        walker.Walk(input, {}, 1);
    } catch (const std::bad_alloc&) {
        if (visit.OnProblem)
            visit.OnProblem(KindProblem(TProblemKind::OutOfMemory, path), walker.Stats.Members + 1);
    }
    return walker.Stats;
}

} // namespace

TArchiveStats VisitArchive(int fd, const std::string& path, const TArchiveVisit& visit) {
    // A zip is never read apart (its members are compressed): no need to look.
    const auto isZip = [&] {
        TFdInput probe(fd);
        const ByteView head = probe.At(0, 4);
        return head.U32(0) == 0x04034B50u || head.U32(0) == 0x06054B50u;
    };
    if (visit.Jobs > 1 && !isZip()) {
        TArchiveStats stats;
        TParallelRead parallel(fd, path, visit);
        try {
            if (parallel.Run(stats))
                return stats;
        } catch (const std::bad_alloc&) {
            if (visit.OnProblem)
                visit.OnProblem(KindProblem(TProblemKind::OutOfMemory, path), stats.Through + 1);
            return stats;
        }
    }
    TFdInput input(fd);
    return Visit(input, path, visit);
}

TArchiveStats VisitArchive(TByteSource& bytes, const std::string& path, const TArchiveVisit& visit) {
    TSourceInput input(bytes);
    return Visit(input, path, visit);
}

bool ReadArchiveMember(const std::string& path, std::string_view member,
                       const std::function<void(TByteSource& bytes)>& use, const TArchiveLimits& limits) {
    const std::vector<std::string_view> levels = MemberLevels(member);
    if (levels.empty() || static_cast<int>(levels.size()) > limits.Depth)
        return false;
    struct stat st {};
    // Looked at before opening: opening a FIFO or a device can block or act on the device.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct Closer {
        int Fd;
        ~Closer() { close(Fd); }
    } closer{fd};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    TArchiveVisit visit;
    visit.Limits = limits;
    bool used = false;
    visit.OnMember = [&](TArchiveMember& found) {
        used = true;
        use(*found.Bytes);
    };
    TFdInput input(fd);
    TWalker walker(visit, path);
    walker.Target(member);
    walker.Walk(input, {}, 1);
    return used;
}

} // namespace kw
