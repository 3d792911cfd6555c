// Parallel delivery of a segmented member.
//
// Segments are claimed in order by the calling thread and by helpers it hands to the pool it runs on. A participant
// reads its segment's ciphertext in chunks, hands each chunk to the authenticator's queue for that segment, decrypts
// it at the segment's counter offset and inflates it with a fresh inflater straight into its place in the output.
// The authenticator's thread takes the queues strictly in segment order, so the code it computes is the code over
// the ciphertext as it was decrypted. It is the one part that cannot be split, and it must never wait: a participant
// reads up to kHeld of its segment before it inflates any of it (the whole segment, at the writer's intervals up to
// 8 MiB), so the ciphertext of every claimed segment is there when the authenticator comes to it. Memory: a segment
// is claimed only while fewer than participants + 1 segments wait for the authenticator, and of each, at most kHeld
// of ciphertext is held that has not been both decrypted and authenticated, so what is held stays within a few
// chunks per participant whatever the member's size. A segment that does not inflate on its own stops every participant; nothing is committed, and the
// caller inflates the member serially.

#include "SegmentedDelivery.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "../../foundation/Exception.h"
#include "../../foundation/detail/ConstantTimeEqual.h"
#include "../../foundation/detail/SecureWipe.h"
#include "Inflater.h"
#include "ZipDeflate.h"

namespace sekvora::zip::detail {

namespace {

// Ciphertext of one segment read ahead of its decryption, and ciphertext waiting for the authenticator: a whole
// segment at the writer's smallest interval (4 MiB of content that deflate could not shrink) with room to spare.
constexpr std::size_t kHeld = std::size_t(8) << 20;

// A segment that does not inflate on its own: the member goes the serial way.
struct NotStandalone {};

// The index tiles the member: as many segments as the interval cuts the content into, each of some bytes, their
// lengths adding up to the ciphertext.
bool Tiles(const SegmentIndex& index, const SegmentedMemberRun& m) {
    if (index.Interval == 0 || m.Declared == 0) return false;
    const UInt64 count = (m.Declared - 1) / index.Interval + 1;
    if (count != index.Lengths.size()) return false;
    UInt64 total = 0;
    for (const UInt64 length : index.Lengths) {
        if (length == 0 || length > m.CipherLength - total) return false;
        total += length;
    }
    return total == m.CipherLength;
}

class SegmentRun {
public:
    SegmentRun(const SegmentIndex& index, const SegmentedMemberRun& m, MemberOutput& out, const EngineControl& control,
               std::atomic<UInt64>& done, unsigned participants)
        : FIndex(index),
          FMember(m),
          FOut(out),
          FControl(control),
          FDone(done),
          FWindow(participants + 1),
          FQueues(index.Lengths.size()),
          FCrcs(index.Lengths.size()) {
        UInt64 at = 0;
        for (const UInt64 length : index.Lengths) {
            FStarts.push_back(at);
            at += length;
        }
    }

    void StartAuthenticator() {
        FAuthThread = std::thread([this] { Authenticate(); });
    }

    // Claims and delivers segments until none is left or the run stops.
    void Participate() {
        while (const std::optional<std::size_t> k = Claim()) {
            try {
                DeliverSegment(*k);
            } catch (const NotStandalone&) {
                Stop(nullptr);
            } catch (...) {
                Stop(std::current_exception());
            }
            Release();
        }
    }

    // After the caller's own Participate: waits for the helpers still delivering and for the authenticator.
    // Returns false when a segment did not inflate on its own; raises what a participant raised.
    bool Finish() {
        {
            std::unique_lock<std::mutex> lock(FLock);
            FClosed = true;  // helpers that start from now on find nothing to claim
            FClaimable.notify_all();
            FIdle.wait(lock, [this] { return FBusy == 0; });
        }
        FAuthThread.join();
        if (FFailure) std::rethrow_exception(FFailure);
        if (FStopped) return false;
        if (!sekvora::detail::ConstantTimeEqual(FCode.data(), FMember.Code.data(), kAuthCodeSize)) {
            throw Exception(u"Authentication code verification failed in " + FMember.Name);
        }
        if (FMember.CheckCrc && CombinedCrc() != FMember.Crc) {
            throw Exception(u"The CRC of %s does not match its content", {FMember.Name});
        }
        return true;
    }

    // What the run counted as done, to be taken back when the member goes the serial way.
    UInt64 Counted() const { return FCounted.load(); }

private:
    struct Queue {
        std::deque<std::shared_ptr<const TBytes>> Chunks;
        std::size_t Held = 0;
    };

    std::optional<std::size_t> Claim() {
        std::unique_lock<std::mutex> lock(FLock);
        FClaimable.wait(lock, [this] { return Over() || FNext >= FQueues.size() || FNext < FHashed + FWindow; });
        if (Over() || FNext >= FQueues.size()) return std::nullopt;
        ++FBusy;
        return FNext++;
    }

    void Release() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            --FBusy;
        }
        FIdle.notify_all();
    }

    bool Over() const { return FStopped || FClosed; }

    void Stop(std::exception_ptr failure) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (failure && !FFailure) FFailure = failure;
            FStopped = true;
        }
        FClaimable.notify_all();
        FRoom.notify_all();
        FArrived.notify_all();
    }

    UInt64 UncompressedStart(std::size_t k) const { return static_cast<UInt64>(k) * FIndex.Interval; }
    UInt64 UncompressedLength(std::size_t k) const {
        return k + 1 < FQueues.size() ? FIndex.Interval : FMember.Declared - UncompressedStart(k);
    }

    // One segment's inflation, as far as it has gone.
    struct Inflation {
        std::unique_ptr<InflateEngine> Engine;
        UInt64 Start = 0;     // in the member's content
        UInt64 Expected = 0;  // bytes it must give
        UInt64 Produced = 0;
        Cardinal Crc = 0;
        InflateStatus Status = InflateStatus::more;
    };

    void DeliverSegment(std::size_t k) {
        Cursor c(FMember.Source, FMember.ArchiveName);
        c.Seek(FMember.CipherAt + FStarts[k]);
        MemberCipher cipher(FMember.Keys.Key.Get());
        cipher.Seek(FStarts[k]);
        Inflation inflation{FMember.Inflater.run(), UncompressedStart(k), UncompressedLength(k)};
        sekvora::detail::SecretBytes plain(kChunkSize), inflated(kChunkSize);
        std::deque<std::shared_ptr<const TBytes>> ahead;  // read and queued, not yet decrypted
        std::size_t aheadBytes = 0;
        UInt64 unread = FIndex.Lengths[k];
        while (unread > 0 || !ahead.empty()) {
            if (FControl.Cancelling()) throw Cancelled{};
            if (Stopped()) throw NotStandalone{};
            while (unread > 0 && aheadBytes < kHeld) {
                const std::size_t n = static_cast<std::size_t>(std::min<UInt64>(unread, kChunkSize));
                auto chunk = std::make_shared<TBytes>(n);
                c.Read(chunk->data(), n);
                Push(k, chunk);
                ahead.push_back(std::move(chunk));
                aheadBytes += n;
                unread -= n;
            }
            const std::shared_ptr<const TBytes> chunk = std::move(ahead.front());
            ahead.pop_front();
            aheadBytes -= chunk->size();
            cipher.Apply(chunk->data(), plain.data(), chunk->size());
            // A final block before the segment's last byte ends the stream early: the serial reader decides.
            if (inflation.Status == InflateStatus::finished) throw NotStandalone{};
            Inflate(inflation, plain.data(), chunk->size(), inflated, k + 1 == FQueues.size());
            const UInt64 share = chunk->size() - chunk->size() / 2;  // the first pass counted the other half
            FDone.fetch_add(share, std::memory_order_relaxed);
            FCounted.fetch_add(share);
        }
        const bool ended =
            k + 1 == FQueues.size() ? inflation.Status == InflateStatus::finished : inflation.Engine->AtBlockBoundary();
        if (!ended || inflation.Produced != inflation.Expected) throw NotStandalone{};
        FCrcs[k] = inflation.Crc;
    }

    // Inflates one chunk of plaintext into its place; `last` says the segment ends the member.
    void Inflate(Inflation& s, const Byte* in, std::size_t inLength, sekvora::detail::SecretBytes& out, bool last) {
        while (true) {
            Byte* next = out.data();
            std::size_t room = out.size();
            s.Status = s.Engine->Inflate(in, inLength, next, room);
            const std::size_t got = out.size() - room;
            if (s.Status == InflateStatus::damaged || got > s.Expected - s.Produced) throw NotStandalone{};
            FOut.WriteAt(s.Start + s.Produced, out.data(), got);
            if (FMember.CheckCrc) s.Crc = Crc32(s.Crc, out.data(), got);
            s.Produced += got;
            if (s.Status == InflateStatus::finished || room > 0) break;
        }
        if (s.Status == InflateStatus::finished && (inLength > 0 || !last)) throw NotStandalone{};
    }

    bool Stopped() {
        std::lock_guard<std::mutex> lock(FLock);
        return FStopped;
    }

    void Push(std::size_t k, std::shared_ptr<const TBytes> chunk) {
        std::unique_lock<std::mutex> lock(FLock);
        Queue& q = FQueues[k];
        FRoom.wait(lock, [&] { return FStopped || q.Held < kHeld; });
        if (FStopped) throw NotStandalone{};
        q.Held += chunk->size();
        q.Chunks.push_back(std::move(chunk));
        lock.unlock();
        FArrived.notify_one();
    }

    // The authenticator's thread: every segment's chunks, in order. A participant reads its segment whole unless the
    // run stops, so once the authenticator has the segment's length in the index it moves on, without waiting for
    // the segment's inflation to end.
    void Authenticate() {
        MemberAuthenticator auth(FMember.Keys.AuthKey.Get());
        for (std::size_t k = 0; k < FQueues.size(); ++k) {
            for (UInt64 left = FIndex.Lengths[k]; left > 0;) {
                std::shared_ptr<const TBytes> chunk;
                {
                    std::unique_lock<std::mutex> lock(FLock);
                    Queue& q = FQueues[k];
                    FArrived.wait(lock, [&] { return FStopped || !q.Chunks.empty(); });
                    if (FStopped) return;
                    chunk = std::move(q.Chunks.front());
                    q.Chunks.pop_front();
                    q.Held -= chunk->size();
                }
                FRoom.notify_all();
                auth.Update(chunk->data(), chunk->size());
                left -= chunk->size();
            }
            {
                std::lock_guard<std::mutex> lock(FLock);
                ++FHashed;
            }
            FClaimable.notify_all();
        }
        FCode = auth.Final();
    }

    Cardinal CombinedCrc() const {
        Cardinal crc = 0;
        for (std::size_t k = 0; k < FCrcs.size(); ++k) crc = Crc32Combine(crc, FCrcs[k], UncompressedLength(k));
        return crc;
    }

    const SegmentIndex& FIndex;
    const SegmentedMemberRun& FMember;
    MemberOutput& FOut;
    const EngineControl& FControl;
    std::atomic<UInt64>& FDone;
    std::atomic<UInt64> FCounted{0};
    const std::size_t FWindow;
    std::vector<UInt64> FStarts;  // of each segment in the ciphertext
    std::vector<Queue> FQueues;
    std::vector<Cardinal> FCrcs;

    std::mutex FLock;
    // Only the authenticator waits for FArrived.
    std::condition_variable FClaimable, FIdle, FRoom, FArrived;
    std::size_t FNext = 0;    // the next segment to claim
    std::size_t FHashed = 0;  // segments the authenticator is through with
    unsigned FBusy = 0;       // participants delivering a segment
    bool FStopped = false;
    bool FClosed = false;
    std::exception_ptr FFailure;
    std::array<Byte, kAuthCodeSize> FCode{};
    std::thread FAuthThread;
};

}  // namespace

bool DeliverSegmented(const SegmentIndex& index, const SegmentedMemberRun& member, MemberOutput& out,
                      const EngineControl& control, std::atomic<UInt64>& done) {
    if (!Tiles(index, member)) return false;
    WorkPool* pool = WorkPool::Current();
    const std::size_t helpers = pool == nullptr ? 0 : std::min<std::size_t>(pool->Size() - 1, index.Lengths.size() - 1);
    // Helpers may start only after this call has returned: they hold the run, and find nothing left to claim.
    auto run = std::make_shared<SegmentRun>(index, member, out, control, done, static_cast<unsigned>(helpers + 1));
    run->StartAuthenticator();
    for (std::size_t i = 0; i < helpers; ++i) pool->Submit([run] { run->Participate(); });
    run->Participate();
    bool delivered = false;
    try {
        delivered = run->Finish();
    } catch (...) {
        done.fetch_sub(run->Counted());
        throw;
    }
    if (!delivered) done.fetch_sub(run->Counted());
    return delivered;
}

}  // namespace sekvora::zip::detail
