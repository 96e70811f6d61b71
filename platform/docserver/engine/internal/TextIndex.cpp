/*
 * Keeps an inverted index of the text in BSON documents: the tokenizer's terms get one score per
 * document, and each score is appended as a compressed posting to its term's list. Lists are byte
 * streams in arena blocks and hold codes into a shared score table, so lists, arenas and table
 * have to be replaced together. Postings carry a version, by which writing an image leaves the
 * outdated ones out. Documents arrive singly, in bulk on several threads, or from an image; search
 * strings go through the same tokenizer and folding, so both sides compare alike.
 */
#include "TextIndex.h"

#include "BsonCompare.h"
#include "FieldPath.h"
#include "IndexImage.h"
#include "TextTokenizer.h"
#include "Varint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <unordered_set>

namespace docserver {

// Splits a search string at white space and quotes. For coffee -"iced tea" "dark roast" the
// negated phrase is "iced tea", the phrase is "dark roast", and the terms come from coffee, dark
// and roast. Terms are kept once each, in the order first seen; the negated ones have a set of
// their own, so one term can be in both lists.
TextQuery TextQuery::parse(const std::string& search)
{
    TextQuery q;
    std::unordered_set<std::string> seen, seenNeg;
    auto addTerms = [&](const std::string& text, bool negated) {
        std::vector<std::string> ts;
        TextTokenizer::terms(text.data(), text.size(), ts);
        for (auto& t : ts)
        {
            if (negated)
            {
                if (seenNeg.insert(t).second) q.negatedTerms.push_back(t);
            }
            else if (seen.insert(t).second)
                q.terms.push_back(t);
        }
    };
    size_t i = 0;
    const size_t n = search.size();
    while (i < n)
    {
        const char c = search[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        {
            ++i;
            continue;
        }
        bool negated = false;
        // A minus negates only at the start of a word or phrase: in well-known it is part of the
        // word. One at the very end of the string is dropped.
        if (c == '-')
        {
            negated = true;
            ++i;
            if (i >= n) break;
        }
        if (search[i] == '"')
        {
            const size_t close = search.find('"', i + 1);
            const std::string phrase = search.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            // A quote that is not closed runs to the end of the string.
            i = close == std::string::npos ? n : close + 1;
            const std::string folded = TextTokenizer::fold(phrase.data(), phrase.size());
            if (folded.empty()) continue;
            // A negated phrase adds no negated terms: a document may hold its words apart from
            // each other and still match.
            if (negated)
                q.negatedPhrases.push_back(folded);
            else
            {
                q.phrases.push_back(folded);
                addTerms(phrase, false);
            }
            continue;
        }
        // A quote ends a word too, so ab"cd" is the word ab and then the phrase cd. After a minus
        // followed by a space the word is empty and i stays put; the loop still ends, since its
        // next turn skips that space.
        size_t end = i;
        while (end < n && search[end] != ' ' && search[end] != '\t' && search[end] != '\n' && search[end] != '\r' && search[end] != '"') ++end;
        addTerms(search.substr(i, end - i), negated);
        i = end;
    }
    return q;
}

TextIndex::TextIndex(std::vector<std::pair<std::string, double>> fieldWeights) : fields_(std::move(fieldWeights))
{
    for (auto& f : fields_)
    {
        if (f.first == "$**") wildcard_ = true;
        fieldParts_.push_back(splitFieldPath(f.first));
    }
    // With "$**" the strings come from the whole document and not from a list of paths, which the
    // substring index needs, so there is none.
    if (!wildcard_)
    {
        std::vector<std::string> paths;
        for (auto& f : fields_) paths.push_back(f.first);
        substrings_ = std::make_unique<SubstringIndex>(std::move(paths));
    }
    // addAnalyzed takes its blocks from arenas_.front(), so there has to be a first arena from the
    // start.
    arenas_.push_back(std::make_unique<Arena>());
}

// ---------------------------------------------------------------- storage

namespace {
const size_t slabBytes = size_t{1} << 20;
/** Data bytes of a list's first block and of the largest (blocks of 64 to
    1024 bytes with their headers). */
const uint32_t firstBlockCap = 64 - 16, largestBlockCap = 1024 - 16;
} // namespace

// Hands out n bytes, rounded up to a multiple of 8 (13 becomes 16), from the current slab. Single
// pieces are not given back: a block lives as long as its arena, which is what lets lists keep
// bare pointers to it.
uint8_t* TextIndex::Arena::take(size_t n)
{
    n = (n + 7) & ~size_t{7};
    // Requests above 256 KiB leave the current slab as it is, to be filled by later small ones. It
    // also bounds the waste: the rest of a slab given up below is smaller than the request that
    // did not fit, so under 256 KiB.
    if (n > slabBytes / 4)
    {
        // a long list read whole from an image: a block of its own
        slabs_.emplace_back(new uint8_t[n]);
        bytes_ += n;
        return slabs_.back().get();
    }
    if (n > left_)
    {
        slabs_.emplace_back(new uint8_t[slabBytes]);
        bytes_ += slabBytes;
        at_ = slabs_.back().get();
        left_ = slabBytes;
    }
    uint8_t* p = at_;
    at_ += n;
    left_ -= n;
    return p;
}

// Finds or makes the code of a score in an open-addressing table keyed by the float's bits. A slot
// holds the bits in its upper half and the code in its lower half; as table codes are not 0, a
// used slot differs from an empty one even for the score 0.0. Codes are positions in scores_ plus
// firstTableCode, so they stay valid when the table grows.
uint32_t TextIndex::ScoreTable::codeFor(float score)
{
    uint32_t bits;
    std::memcpy(&bits, &score, sizeof bits);
    // The table is kept at most half full, so a probe always meets an empty slot. When it would
    // have to grow beyond maxScores it gives out rawScoreCode instead, also for scores it holds,
    // and the posting then carries the four bytes of the score itself.
    if ((scores_.size() + 1) * 2 > slots_.size())
    {
        if (scores_.size() >= maxScores) return rawScoreCode;
        std::vector<uint64_t> grown(std::max<size_t>(64, slots_.size() * 2), 0);
        const size_t mask = grown.size() - 1;
        for (uint64_t e : slots_)
        {
            if (e == 0) continue;
            size_t i = (static_cast<uint32_t>(e >> 32) * 0x9e3779b1u) & mask;
            while (grown[i] != 0) i = (i + 1) & mask;
            grown[i] = e;
        }
        slots_.swap(grown);
    }
    const size_t mask = slots_.size() - 1;
    for (size_t i = (bits * 0x9e3779b1u) & mask;; i = (i + 1) & mask)
    {
        const uint64_t e = slots_[i];
        if (e == 0)
        {
            const auto code = static_cast<uint32_t>(scores_.size()) + firstTableCode;
            scores_.push_back(score);
            slots_[i] = (static_cast<uint64_t>(bits) << 32) | code;
            return code;
        }
        if (static_cast<uint32_t>(e >> 32) == bits) return static_cast<uint32_t>(e);
    }
}

// Adding distinct scores in their stored order gives each the code it had before, which the
// postings of an image rely on.
void TextIndex::ScoreTable::assign(const std::vector<float>& scores)
{
    clear();
    for (float s : scores) codeFor(s);
}

void TextIndex::ScoreTable::clear()
{
    scores_.clear();
    slots_.clear();
}

// Writes one posting relative to the one before it. The common form is two varints, code - 1 and
// step - 1: after rowid 100, rowid 103 with code 5 and the same version gives the bytes 4 and 2.
// Anything else starts with a 0 byte, which the common form cannot start with as table codes begin
// at 2, and then has flags, step, the version if it changed, and the code or the raw score.
size_t TextIndex::encodePosting(uint8_t* out, int64_t lastRowid, uint32_t lastVersion, int64_t rowid, uint32_t version, uint32_t code,
                                float score)
{
    // Subtracted as unsigned numbers, where wrapping is defined; a backward step is turned into a
    // signed one again for zigzag.
    const uint64_t step = static_cast<uint64_t>(rowid) - static_cast<uint64_t>(lastRowid);
    // An equal rowid counts as a step back as well: its step is 0, and step - 1 would wrap.
    const uint8_t flags = static_cast<uint8_t>((version != lastVersion ? versionChanges : 0) | (rowid <= lastRowid ? rowidBack : 0) |
                                               (code == rawScoreCode ? rawScore : 0));
    if (flags == 0)
    {
        const size_t n = putVarint(out, code - 1);
        return n + putVarint(out + n, step - 1);
    }
    out[0] = 0;
    out[1] = flags;
    size_t n = 2;
    n += putVarint(out + n, (flags & rowidBack) != 0 ? zigzag(static_cast<int64_t>(step)) : step - 1);
    if ((flags & versionChanges) != 0) n += putVarint(out + n, version);
    if ((flags & rawScore) != 0)
    {
        std::memcpy(out + n, &score, sizeof score);
        n += sizeof score;
    }
    else
        n += putVarint(out + n, code - 1);
    return n;
}

// Adds a posting at the end of the list, in whatever rowid order the caller has. A skip entry is
// made before the posting's bytes are written, because it has to hold the position, rowid and
// version from which a Decoder can start at that posting.
void TextIndex::PostingList::append(Arena& arena, int64_t rowid, uint32_t version, uint32_t code, float score)
{
    if (count > 0 && count % skipBlock == 0 && tailCap != 0)
    {
        // a skip block starts (a list this long is out of its own bytes:
        // a posting takes two bytes at least)
        if (!skips)
        {
            // The first entry is made only when the second block starts, so short lists pay
            // nothing for skips. It covers the postings so far, hence bestScore as its best.
            skips = std::make_unique<std::vector<Skip>>();
            skips->push_back(Skip{chain.head, 0, 0, 0, bestScore});
        }
        // The offset may equal the tail block's size: a new block is linked only when a byte has
        // to go into it.
        skips->push_back(Skip{chain.tail, used, lastVersion, lastRowid, 0.0f});
    }
    uint8_t bytes[maxPostingBytes];
    appendBytes(arena, bytes, encodePosting(bytes, lastRowid, lastVersion, rowid, version, code, score));
    // A repeated rowid, such as a rewritten document's, ends the ascending order too.
    if (count > 0 && rowid <= lastRowid) ascending = false;
    // The best scores only rise here, so they are upper bounds for the postings they cover,
    // outdated ones included.
    if (score > bestScore) bestScore = score;
    if (skips && score > skips->back().best) skips->back().best = score;
    lastRowid = rowid;
    lastVersion = version;
    ++count;
}

// Appends raw bytes, first inside the list itself (tailCap is 0 then) and later in a chain of
// blocks. A posting may be split between two blocks, which is why it is read back byte by byte.
void TextIndex::PostingList::appendBytes(Arena& arena, const uint8_t* data, size_t n)
{
    // A block starts with the pointer to the next one, null while it is the last, followed at byte
    // 8 by its capacity; the data comes after the header.
    auto newBlock = [&arena](uint32_t cap) {
        uint8_t* b = arena.take(blockHeader + cap);
        uint8_t* none = nullptr;
        std::memcpy(b, &none, sizeof none);
        std::memcpy(b + 8, &cap, sizeof cap);
        return b;
    };
    if (tailCap == 0)
    {
        if (used + n <= inlineBytes)
        {
            std::memcpy(inl + used, data, n);
            used += static_cast<uint32_t>(n);
            return;
        }
        // outgrew the list: its bytes move to a first block
        uint8_t held[inlineBytes];
        const uint32_t had = used;
        std::memcpy(held, inl, had);
        uint8_t* b = newBlock(firstBlockCap);
        chain.head = chain.tail = b;
        tailCap = firstBlockCap;
        std::memcpy(b + blockHeader, held, had);
        used = had;
    }
    while (n > 0)
    {
        if (used == tailCap)
        {
            // Doubles the block size, headers included: the data capacities go 48, 112, 240, 496,
            // 1008 and then stay at 1008. After a larger block read from an image the next one is
            // 1008 as well.
            const uint32_t cap = std::min(largestBlockCap, (tailCap + static_cast<uint32_t>(blockHeader)) * 2 - static_cast<uint32_t>(blockHeader));
            uint8_t* b = newBlock(cap);
            std::memcpy(chain.tail, &b, sizeof b);
            chain.tail = b;
            tailCap = cap;
            used = 0;
        }
        const size_t take = std::min<size_t>(n, tailCap - used);
        std::memcpy(chain.tail + blockHeader + used, data, take);
        used += static_cast<uint32_t>(take);
        data += take;
        n -= take;
    }
}

// Rebuilds the skip entries of a list whose bytes were filled in whole, where append had no chance
// to make them. Such a list must have its count and block set and its bytes checked, as the
// Decoder follows them. At exactly skipBlock postings there are none yet, as in append, which
// makes the first two with the next posting.
void TextIndex::PostingList::makeSkips(const float* scores)
{
    skips.reset();
    if (count <= skipBlock) return;
    auto made = std::make_unique<std::vector<Skip>>();
    made->reserve((count + skipBlock - 1) / skipBlock);
    Decoder d(*this, scores);
    for (uint32_t k = 0; k < count; ++k)
    {
        // The position is taken before next() moves past the posting that starts the block.
        if (k % skipBlock == 0) made->push_back(d.here());
        const float score = d.next().score;
        if (score > made->back().best) made->back().best = score;
    }
    skips = std::move(made);
}

// Starts at the list's first posting. end_ is the end of the storage and not of the bytes written,
// so the reader has to stop by itself after count postings.
TextIndex::Decoder::Decoder(const PostingList& list, const float* scores) : scores_(scores)
{
    if (list.tailCap == 0)
    {
        p_ = list.inl;
        end_ = list.inl + PostingList::inlineBytes;
        next_ = nullptr;
        block_ = nullptr;
    }
    else
    {
        p_ = list.chain.head + PostingList::blockHeader;
        end_ = p_ + blockCap(list.chain.head);
        next_ = blockNext(list.chain.head);
        block_ = list.chain.head;
    }
}

// Starts in the middle of a list. Steps and versions are relative to the posting before, so both
// have to come from the skip entry.
TextIndex::Decoder::Decoder(const PostingList::Skip& at, const float* scores)
    : p_(at.block + PostingList::blockHeader + at.offset), end_(at.block + PostingList::blockHeader + blockCap(at.block)), next_(blockNext(at.block)), block_(at.block), scores_(scores), rowid_(at.rowidBefore), version_(at.version)
{
}

// Moves on to the next block, which must exist. next_ is replaced last because the lines before it
// still read from it.
void TextIndex::Decoder::hop()
{
    block_ = next_;
    p_ = next_ + PostingList::blockHeader;
    end_ = p_ + blockCap(next_);
    next_ = blockNext(next_);
}

// Decodes the long form of a posting, from its flags byte on; the 0 before it has been read. The
// fields have to be read in the order encodePosting writes them, and without a version flag the
// version of the previous posting goes on.
TextIndex::Decoded TextIndex::Decoder::written()
{
    const uint8_t flags = byte();
    const uint64_t step = varint();
    rowid_ += (flags & rowidBack) != 0 ? unzigzag(step) : static_cast<int64_t>(step) + 1;
    if ((flags & versionChanges) != 0) version_ = static_cast<uint32_t>(varint());
    float score;
    if ((flags & rawScore) != 0)
    {
        // Read one byte at a time, since the four bytes may lie in two blocks.
        uint8_t raw[sizeof score];
        for (auto& b : raw) b = byte();
        std::memcpy(&score, raw, sizeof score);
        code_ = rawScoreCode;
    }
    else
    {
        // The stream holds code - 1 and table codes start at 2, so entry 1 is the first score. The
        // index is not checked here; bytes from an image have to pass validStream first.
        const uint64_t entry = varint();
        code_ = static_cast<uint32_t>(entry) + 1;
        score = scores_[entry - 1];
    }
    return {rowid_, version_, score};
}

// Walks a posting stream from an image before a Decoder may touch it, and sets the list's last
// rowid, best score and order on the way, as append would have. It is false when a varint or score
// is cut off, a rowid or table entry is out of range, or bytes are left over after count postings.
// The rules have to be kept in step with encodePosting.
bool TextIndex::validStream(const uint8_t* bytes, size_t n, uint64_t count, const std::vector<float>& scores, PostingList& list)
{
    const size_t tableSize = scores.size();
    float best = 0;
    bool ascending = true;
    size_t i = 0;
    auto varint = [&](uint64_t& v) {
        v = 0;
        // Takes ten bytes at most (shifts 0 to 63); a longer run of continuation bits is damage.
        for (unsigned shift = 0; shift < 64; shift += 7)
        {
            if (i >= n) return false;
            const uint8_t b = bytes[i++];
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return true;
        }
        return false;
    };
    uint64_t rowid = 0;
    for (uint64_t k = 0; k < count; ++k)
    {
        uint64_t entry = 0, step = 0;
        if (!varint(entry)) return false;
        uint8_t flags = 0;
        if (entry == 0)
        {
            if (i >= n) return false;
            flags = bytes[i++];
            // written as version 0: no version changes
            if ((flags & ~(rowidBack | rawScore)) != 0 || flags == 0) return false;
        }
        if (!varint(step)) return false;
        const uint64_t before = rowid;
        // In unsigned arithmetic a step back below zero wraps to a huge number, so the one
        // comparison with maxRowid catches it too.
        rowid += (flags & rowidBack) != 0 ? static_cast<uint64_t>(unzigzag(step)) : step + 1;
        if (rowid > static_cast<uint64_t>(maxRowid)) return false;
        if (k > 0 && rowid <= before) ascending = false;
        if ((flags & rawScore) != 0)
        {
            if (n - i < sizeof(float)) return false;
            float score;
            std::memcpy(&score, bytes + i, sizeof score);
            i += sizeof(float);
            if (score > best) best = score;
            continue;
        }
        // In the long form the table entry comes after the step, so it is still to be read here.
        if (entry == 0 && !varint(entry)) return false;
        if (entry == 0 || entry > tableSize) return false;
        if (scores[entry - 1] > best) best = scores[entry - 1];
    }
    list.lastRowid = static_cast<int64_t>(rowid);
    list.bestScore = best;
    list.ascending = ascending;
    return i == n;
}

// ---------------------------------------------------------------- image

namespace {
// Number of streams the terms are spread over, each read on a thread of its own. Writer and reader
// must agree on it.
const unsigned imageBuckets = 8;
} // namespace

// Writes the score table, then the terms in their buckets, then the substring index, and stops at
// the first stream that fails. Postings that isCurrent turns down are left out.
Status TextIndex::writeImage(sqlite3* image, const std::string& stream, const std::function<bool(int64_t, uint32_t)>& isCurrent) const
{
    {
        ImageStreamWriter out(image, stream + postingStreamMark + "scores");
        const std::vector<float>& scores = scoreTable_.all();
        out.u64(scores.size());
        out.bytes(scores.data(), scores.size() * sizeof(float));
        Status st = out.finish();
        if (!st.ok()) return st;
    }
    std::vector<std::vector<const PostingMap::value_type*>> buckets(imageBuckets);
    // The hash only spreads the load. The reader takes a term from whichever bucket it is in, so
    // the image does not depend on how std::hash works.
    for (auto& term : postings_) buckets[std::hash<std::string>()(term.first) % imageBuckets].push_back(&term);
    std::vector<uint8_t> live;
    for (unsigned b = 0; b < imageBuckets; ++b)
    {
        ImageStreamWriter out(image, stream + postingStreamMark + std::to_string(b));
        out.u64(buckets[b].size());
        for (auto* term : buckets[b])
        {
            // the live postings as version 0, their stream bytes as they are held
            live.clear();
            uint64_t count = 0;
            // Steps are counted anew from the last posting kept. With rowids 5, 7 and 9, where 7
            // is outdated, the steps are 5 and 4.
            int64_t last = 0;
            Decoder d(term->second, scoreTable_.scores());
            uint8_t bytes[maxPostingBytes];
            for (uint32_t k = 0; k < term->second.count; ++k)
            {
                const Decoded p = d.next();
                if (!isCurrent(p.rowid, p.version)) continue;
                // The codes can stay as they are because the whole score table is in the image in
                // its own order.
                const size_t n = encodePosting(bytes, last, 0, p.rowid, 0, d.code(), p.score);
                live.insert(live.end(), bytes, bytes + n);
                last = p.rowid;
                ++count;
            }
            out.str(term->first);
            // Can be 0, when a term has outdated postings only; the reader skips such a term. The
            // size comes before the bytes so that the reader can take a block that fits.
            out.u64(count);
            out.u64(live.size());
            out.bytes(live.data(), live.size());
        }
        Status st = out.finish();
        if (!st.ok()) return st;
    }
    if (substrings_) return substrings_->writeImage(image, stream + substringStreamMark);
    return Status::OK();
}

// Reads the buckets in parallel into maps and arenas of their own and takes them over only once
// all buckets and the substring index were read. The index has to be empty when this is called.
bool TextIndex::readImage(const std::string& imageFile, const std::string& stream)
{
    // the substring index's one stream beside the postings' buckets
    bool substringsRead = true;
    std::thread substringReader;
    if (substrings_)
        substringReader = std::thread([&] { substringsRead = substrings_->readImage(imageFile, stream + substringStreamMark); });
    // Joins on every way out, such as the early return for a bad score stream: destroying a thread
    // that is still joinable ends the program, and this one writes to a local variable of this
    // function.
    struct Join
    {
        std::thread& t;
        ~Join()
        {
            if (t.joinable()) t.join();
        }
    } join{substringReader};
    std::vector<float> scores;
    {
        ImageStreamReader in(imageFile, stream + postingStreamMark + "scores");
        uint64_t n = 0;
        if (!in.u64(n) || n > ScoreTable::maxScores || !in.items(scores, n) || !in.atEnd()) return false;
    }
    std::vector<PostingMap> maps(imageBuckets);
    std::vector<std::unique_ptr<Arena>> arenas(imageBuckets);
    std::vector<size_t> counts(imageBuckets, 0);
    // One char per bucket and not vector<bool>, whose elements share bytes that the threads would
    // then write at the same time.
    std::vector<char> ok(imageBuckets, 0);
    std::vector<std::thread> threads;
    for (unsigned b = 0; b < imageBuckets; ++b)
        threads.emplace_back([&, b] {
            arenas[b] = std::make_unique<Arena>();
            ImageStreamReader in(imageFile, stream + postingStreamMark + std::to_string(b));
            uint64_t terms = 0;
            if (!in.u64(terms)) return;
            std::string term;
            uint64_t n = 0, size = 0;
            for (uint64_t i = 0; i < terms; ++i)
            {
                if (!in.str(term) || !in.u64(n) || !in.u64(size) || size > (uint64_t{1} << 34)) return;
                // Terms without postings get no list, so a list found with a count below can only
                // mean a repeated term.
                if (n == 0)
                {
                    if (size != 0) return;
                    continue;
                }
                PostingList& list = maps[b][term];
                if (list.count != 0) return; // a term twice
                // the stream as it was written: in the list when it fits, else one block of its size
                uint8_t* bytes = list.inl;
                if (size > PostingList::inlineBytes)
                {
                    const auto cap = static_cast<uint32_t>(size);
                    uint8_t* block = arenas[b]->take(PostingList::blockHeader + size);
                    uint8_t* none = nullptr;
                    std::memcpy(block, &none, sizeof none);
                    std::memcpy(block + 8, &cap, sizeof cap);
                    list.chain.head = list.chain.tail = block;
                    list.tailCap = cap;
                    bytes = block + PostingList::blockHeader;
                }
                // The check has to come before makeSkips, whose Decoder looks scores up without
                // one. It also sets lastRowid, from which later appends count their steps.
                if (!in.bytes(bytes, size) || !validStream(bytes, size, n, scores, list)) return;
                list.used = static_cast<uint32_t>(size);
                list.count = static_cast<uint32_t>(n);
                list.makeSkips(scores.data());
                counts[b] += n;
            }
            // Reached only when the whole stream was good; the returns above leave the bucket
            // marked as failed.
            ok[b] = in.atEnd() ? 1 : 0;
        });
    for (auto& t : threads) t.join();
    // Needed before substringsRead is looked at, since the other thread writes it.
    if (substringReader.joinable()) substringReader.join();
    for (unsigned b = 0; b < imageBuckets; ++b)
        if (ok[b] == 0 || !substringsRead)
        {
            clear();
            return false;
        }
    for (unsigned b = 0; b < imageBuckets; ++b)
    {
        for (auto& term : maps[b]) postings_[term.first] = std::move(term.second);
        // The lists point into these blocks, so the arenas must be kept. They go behind the first
        // one, which stays the arena for single documents.
        arenas_.push_back(std::move(arenas[b]));
        total_ += counts[b];
    }
    // Gives the scores the codes that the postings just read use. Postings held from before would
    // now decode to other scores, hence the need for an empty index.
    scoreTable_.assign(scores);
    return true;
}

// An estimate. The substring index is not in it, as it reports its own size.
size_t TextIndex::memoryBytes() const
{
    // a map node: next pointer, term, list and cached hash
    constexpr size_t node = sizeof(void*) + sizeof(std::string) + sizeof(PostingList) + sizeof(size_t);
    size_t n = postings_.bucket_count() * sizeof(void*) + termSlots_.capacity() * sizeof(TermSlot) + scoreTable_.memoryBytes();
    for (auto& entry : postings_)
    {
        // Up to 15 characters fit into libstdc++'s string object itself; longer terms have a heap
        // buffer with a closing null.
        n += node + (entry.first.capacity() > 15 ? entry.first.capacity() + 1 : 0);
        if (entry.second.skips) n += sizeof(std::vector<PostingList::Skip>) + entry.second.skips->capacity() * sizeof(PostingList::Skip);
    }
    for (auto& arena : arenas_) n += arena->bytes();
    return n;
}

// Slots point into the map and lists into the arenas, so they all have to go together, and a new
// first arena is made for the next add.
void TextIndex::clear()
{
    termSlots_.clear();
    termSlotsUsed_ = 0;
    postings_.clear();
    arenas_.clear();
    arenas_.push_back(std::make_unique<Arena>());
    scoreTable_.clear();
    total_ = stale_ = 0;
    versionWrapped_ = false;
    if (substrings_) substrings_->clear();
}

namespace {
// Calls fn for the strings at a dotted path, where i is the part to look up next and must be below
// parts.size(). Arrays on the way are searched through their documents with the same part: for
// a.b, {a: [{b: "x"}, {b: ["y", "z"]}]} gives x, y and z. Array positions are not path parts, and
// arrays directly inside arrays are not entered.
void forEachStringAt(const uint8_t* data, uint32_t len, bool isArray, const std::vector<std::string>& parts, size_t i,
                     const std::function<void(const char*, uint32_t)>& fn)
{
    auto visit = [&](const bson_value_t& v, size_t next) {
        if (next == parts.size())
        {
            if (v.value_type == BSON_TYPE_UTF8)
                fn(v.value.v_utf8.str, v.value.v_utf8.len);
            else if (v.value_type == BSON_TYPE_ARRAY)
            {
                bson_iter_t a;
                if (bson_iter_init_from_data(&a, v.value.v_doc.data, v.value.v_doc.data_len))
                    while (bson_iter_next(&a))
                        if (BSON_ITER_HOLDS_UTF8(&a))
                        {
                            uint32_t l;
                            const char* s = bson_iter_utf8(&a, &l);
                            fn(s, l);
                        }
            }
            return;
        }
        if (v.value_type == BSON_TYPE_DOCUMENT || v.value_type == BSON_TYPE_ARRAY)
            forEachStringAt(v.value.v_doc.data, v.value.v_doc.data_len, v.value_type == BSON_TYPE_ARRAY, parts, next, fn);
    };
    if (!isArray)
    {
        bson_value_t v;
        // 1 means found, and any other result from 0 up ends the search. Only a negative one goes
        // on to libbson's own lookup below.
        const int where = findTopLevelValue(data, len, parts[i], v);
        if (where == 1) visit(v, i + 1);
        if (where >= 0) return;
    }
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, data, len)) return;
    if (isArray)
    {
        while (bson_iter_next(&it))
            if (BSON_ITER_HOLDS_DOCUMENT(&it))
            {
                const bson_value_t* v = bson_iter_value(&it);
                forEachStringAt(v->value.v_doc.data, v->value.v_doc.data_len, false, parts, i, fn);
            }
        return;
    }
    if (bson_iter_find_w_len(&it, parts[i].data(), static_cast<int>(parts[i].size())))
        visit(*bson_iter_value(&it), i + 1);
}

// Visits every string value at any depth in document order, also in arrays within arrays, which
// forEachStringAt leaves out.
void forEachStringAnywhere(const uint8_t* data, uint32_t len, const std::function<void(const char*, uint32_t)>& fn)
{
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, data, len)) return;
    while (bson_iter_next(&it))
    {
        const bson_value_t* v = bson_iter_value(&it);
        if (v->value_type == BSON_TYPE_UTF8)
            fn(v->value.v_utf8.str, v->value.v_utf8.len);
        else if (v->value_type == BSON_TYPE_DOCUMENT || v->value_type == BSON_TYPE_ARRAY)
            forEachStringAnywhere(v->value.v_doc.data, v->value.v_doc.data_len, fn);
    }
}

} // namespace

// Feeds scoring, comparison and phrase checks alike, so these agree on what a document's text is.
// With "$**" each string comes once, with the wildcard's weight, and the weights of other fields
// are not used; otherwise the strings come field by field.
void TextIndex::forEachText(const uint8_t* data, uint32_t len, const std::function<void(const char*, uint32_t, double)>& fn) const
{
    if (wildcard_)
    {
        double w = 1.0;
        for (auto& f : fields_)
            if (f.first == "$**") w = f.second;
        forEachStringAnywhere(data, len, [&](const char* s, uint32_t l) { fn(s, l, w); });
        return;
    }
    for (size_t i = 0; i < fields_.size(); ++i)
    {
        const double w = fields_[i].second;
        forEachStringAt(data, len, false, fieldParts_[i], 0, [&](const char* s, uint32_t l) { fn(s, l, w); });
    }
}

// Adds a document to one thread's part of a bulk build. The map, arena and score table are the
// part's own, so no lock is needed; its codes mean nothing outside the part.
uint32_t TextIndex::addScores(Part& part, int64_t rowid, uint32_t version, const TermScores& scores)
{
    for (auto& s : scores)
    {
        const auto score = static_cast<float>(s.second);
        part.map[s.first].append(part.arena, rowid, version, part.scores.codeFor(score), score);
    }
    return static_cast<uint32_t>(scores.size());
}

// Finds a term's list through a table of pointers in front of the map, making the list if it is
// new. The pointers stay good while the map grows, because an unordered map does not move its
// elements. The hash has to be the std::hash of the term, as analyzeText stores it.
TextIndex::PostingList& TextIndex::listFor(const std::string& term, size_t hash)
{
    // Sizes are powers of two, as the mask needs, and half the slots stay free, so that each probe
    // ends.
    if ((termSlotsUsed_ + 1) * 2 > termSlots_.size())
    {
        std::vector<TermSlot> grown(std::max<size_t>(1024, termSlots_.size() * 2), TermSlot{0, nullptr, nullptr});
        const size_t mask = grown.size() - 1;
        for (auto& slot : termSlots_)
        {
            if (slot.list == nullptr) continue;
            size_t i = slot.hash & mask;
            while (grown[i].list != nullptr) i = (i + 1) & mask;
            grown[i] = slot;
        }
        termSlots_.swap(grown);
    }
    const size_t mask = termSlots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
    {
        TermSlot& slot = termSlots_[i];
        if (slot.list == nullptr)
        {
            // new here (the map may hold it already, from an image or a bulk build)
            auto& entry = *postings_.try_emplace(term).first;
            slot = TermSlot{hash, &entry.first, &entry.second};
            ++termSlotsUsed_;
            return entry.second;
        }
        if (slot.hash == hash && *slot.term == term) return *slot.list;
    }
}

// Adds the postings of a document analyzed before. It changes the lists and uses scratch vectors
// of the index, so one call at a time; the costly analyze touches none of these.
uint32_t TextIndex::addAnalyzed(int64_t rowid, uint32_t version, const TermScores& scores)
{
    // Each term's list, and then its end, is most often a cache miss. One
    // after the other, a document's few dozen terms wait for each miss in
    // turn; so the table's slots, then the lists, then their ends are
    // fetched for every term before the next step reads them, and the
    // misses of a step overlap.
    const size_t n = scores.size();
    hashScratch_.resize(n);
    for (size_t i = 0; i < n; ++i)
        hashScratch_[i] = scores.hashes.size() == n ? scores.hashes[i] : std::hash<std::string>()(scores[i].first);
    if (!termSlots_.empty())
    {
        const size_t mask = termSlots_.size() - 1;
        for (size_t i = 0; i < n; ++i) __builtin_prefetch(&termSlots_[hashScratch_[i] & mask]);
        for (size_t i = 0; i < n; ++i)
        {
            const TermSlot& slot = termSlots_[hashScratch_[i] & mask];
            if (slot.list != nullptr)
            {
                __builtin_prefetch(slot.term);
                __builtin_prefetch(slot.list);
            }
        }
    }
    listScratch_.resize(n);
    // All lists are looked up before the first append. Pointers taken early stay valid although
    // later terms may add lists, and no list occurs twice as the terms are distinct.
    for (size_t i = 0; i < n; ++i)
    {
        PostingList* list = &listFor(scores[i].first, hashScratch_[i]);
        listScratch_[i] = list;
        if (list->tailCap != 0) __builtin_prefetch(list->chain.tail + PostingList::blockHeader + list->used, 1);
    }
    Arena& arena = *arenas_.front();
    for (size_t i = 0; i < n; ++i)
    {
        const auto score = static_cast<float>(scores[i].second);
        listScratch_[i]->append(arena, rowid, version, scoreTable_.codeFor(score), score);
    }
    total_ += n;
    if (substrings_)
    {
        if (scores.gramsRead)
            substrings_->add(rowid, scores.grams);
        else
        {
            // terms read without the trigrams: the document stays a
            // candidate of every regex search, which checks it
            SubstringIndex::Grams unknown;
            unknown.irregular = true;
            substrings_->add(rowid, unknown);
        }
    }
    return static_cast<uint32_t>(n);
}

TextIndex::TermScores TextIndex::analyze(const uint8_t* data, uint32_t len) const
{
    return analyzeText(data, len, true);
}

// Scores each string by itself and adds up a term's scores over the strings. Within a string the
// occurrences of a term count 1, 1/2, 1/4 and so on, and the sum is multiplied by the weight and
// by a factor from 0.5 to 1 for the term's share of the string. In a string with the terms red,
// red, blue at weight 1, red gets 1.5 * 0.833 = 1.25 and blue 1 * 0.667.
TextIndex::TermScores TextIndex::analyzeText(const uint8_t* data, uint32_t len, bool withGrams) const
{
    // few distinct terms per document: flat vectors beat hash maps here
    struct TermScore
    {
        std::string term;
        double freq = 0, exp = 0;
        int count = 0;
    };
    TermScores scores;
    std::vector<TermScore> local;
    std::vector<std::string> terms;
    forEachText(data, len, [&](const char* s, uint32_t l, double weight) {
        terms.clear();
        TextTokenizer::terms(s, l, terms);
        if (terms.empty()) return;
        local.clear();
        for (auto& t : terms)
        {
            TermScore* ts = nullptr;
            for (auto& e : local)
                if (e.term == t)
                {
                    ts = &e;
                    break;
                }
            if (ts == nullptr)
            {
                local.push_back(TermScore{t});
                ts = &local.back();
            }
            // exp is 0 until the first occurrence, which counts in full; after that the divisor
            // doubles.
            ts->exp = ts->exp == 0 ? 1 : ts->exp * 2;
            ts->freq += 1.0 / ts->exp;
            ++ts->count;
        }
        const double numTokens = static_cast<double>(terms.size());
        for (auto& e : local)
        {
            const double coeff = 0.5 * e.count / numTokens + 0.5;
            const double sc = weight * e.freq * coeff;
            bool merged = false;
            for (auto& x : scores)
                if (x.first == e.term)
                {
                    x.second += sc;
                    merged = true;
                    break;
                }
            if (!merged) scores.emplace_back(e.term, sc);
        }
    });
    // Kept in the order of the scores, so that adding the document need not hash the terms again.
    scores.hashes.reserve(scores.size());
    for (auto& s : scores) scores.hashes.push_back(std::hash<std::string>()(s.first));
    if (withGrams && substrings_)
    {
        substrings_->analyze(data, len, scores.grams);
        scores.gramsRead = true;
    }
    return scores;
}

uint32_t TextIndex::addDocument(int64_t rowid, uint32_t version, const uint8_t* data, uint32_t len)
{
    return addAnalyzed(rowid, version, analyze(data, len));
}

// Builds in two rounds: threads first analyze a run of documents each into parts of their own,
// then share out the terms and append the parts' postings to the index's lists. docs should be in
// rowid order for the lists to be ascending. postingsOut gets each document's number of postings.
void TextIndex::addDocuments(const std::vector<IndexedDoc>& docs, unsigned threads, std::vector<uint32_t>& postingsOut)
{
    postingsOut.assign(docs.size(), 0);
    // the substring index builds from the same documents meanwhile
    std::thread substringBuilder;
    if (substrings_) substringBuilder = std::thread([this, &docs, threads] { substrings_->addDocuments(docs, threads); });
    // This is where the builder is joined, at the end of the function; until then it reads docs by
    // reference.
    struct Join
    {
        std::thread& t;
        ~Join()
        {
            if (t.joinable()) t.join();
        }
    } join{substringBuilder};
    // One thread for each thousand documents begun, up to the limit given: 2,500 documents get at
    // most 3, in runs of 834, 834 and 832.
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(docs.size() / 1000 + 1)));
    std::vector<Part> parts(threads);
    std::vector<std::thread> workers;
    const size_t chunk = (docs.size() + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const size_t begin = t * chunk, end = std::min(docs.size(), begin + chunk);
            for (size_t i = begin; i < end; ++i)
                postingsOut[i] = addScores(parts[t], docs[i].rowid, docs[i].version, analyzeText(docs[i].data, docs[i].len, false));
        });
    for (auto& w : workers) w.join();
    workers.clear();

    // the parts' scores take their codes in the index's table
    std::vector<std::vector<uint32_t>> codes(threads);
    // codes[t] translates part t's codes into the index's. This runs on one thread, as codeFor
    // changes the table. An entry may be rawScoreCode when the table is full, and the posting is
    // then written with its score.
    for (unsigned t = 0; t < threads; ++t)
        for (float score : parts[t].scores.all()) codes[t].push_back(scoreTable_.codeFor(score));
    // every term's list is made first; then each thread appends the parts'
    // postings to its share of the terms (chunks are in rowid order:
    // appending them in turn keeps every list sorted)
    std::vector<std::pair<PostingList*, const std::string*>> lists;
    // With every list in the map before the threads start, they need only pointers to the lists
    // and leave the map alone.
    for (auto& part : parts)
        for (auto& e : part.map)
        {
            auto& entry = *postings_.try_emplace(e.first).first;
            lists.emplace_back(&entry.second, &entry.first);
        }
    // A term found in several parts is listed several times. Left in, the repeats would add its
    // postings twice, possibly from two threads at once.
    std::sort(lists.begin(), lists.end());
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
    std::vector<std::unique_ptr<Arena>> arenas(threads);
    for (unsigned t = 0; t < threads; ++t)
    {
        arenas[t] = std::make_unique<Arena>();
        workers.emplace_back([&, t] {
            // Thread t takes the lists t, t + threads, t + 2 * threads and so on. Each list thus
            // has one writer, and new blocks come from that thread's arena.
            for (size_t i = t; i < lists.size(); i += threads)
            {
                PostingList& dst = *lists[i].first;
                const std::string& term = *lists[i].second;
                for (unsigned p = 0; p < parts.size(); ++p)
                {
                    auto src = parts[p].map.find(term);
                    if (src == parts[p].map.end()) continue;
                    Decoder d(src->second, parts[p].scores.scores());
                    for (uint32_t k = 0; k < src->second.count; ++k)
                    {
                        const Decoded posting = d.next();
                        const uint32_t code = d.code() == rawScoreCode ? rawScoreCode : codes[p][d.code() - firstTableCode];
                        dst.append(*arenas[t], posting.rowid, posting.version, code, posting.score);
                    }
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    // The new blocks are linked into the index's lists, so their arenas are kept, while the parts'
    // own go with the parts.
    for (auto& a : arenas) arenas_.push_back(std::move(a));
    for (uint32_t n : postingsOut) total_ += n;
}

// True when both versions of a document would be indexed alike. Strings are compared in order with
// their weights, so text moved between fields of equal weight passes the first test, as its scores
// are the same. The substring index is asked as well because it also depends on values that are
// not strings, such as regexes.
bool TextIndex::sameText(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen) const
{
    std::vector<std::pair<std::string, double>> ta, tb;
    forEachText(a, aLen, [&](const char* s, uint32_t l, double w) { ta.emplace_back(std::string(s, l), w); });
    forEachText(b, bLen, [&](const char* s, uint32_t l, double w) { tb.emplace_back(std::string(s, l), w); });
    return ta == tb && (!substrings_ || substrings_->sameValues(a, aLen, b, bLen));
}

// Checks the phrases, which postings cannot answer as they hold no word positions. Both sides are
// folded, and the search is for plain substrings: the phrase "dark roast" is also found in "dark
// roasted".
bool TextIndex::holdsPhrases(const uint8_t* data, uint32_t len, const TextQuery& q) const
{
    if (!q.hasPhrases()) return true;
    // phrases hold within one string: fold each string once and look for
    // every phrase still missing and every negated one in it
    thread_local std::string folded;
    std::vector<char> found(q.phrases.size(), 0);
    size_t missing = q.phrases.size();
    bool excluded = false;
    forEachText(data, len, [&](const char* s, uint32_t l, double) {
        // forEachText cannot be stopped, so the remaining strings are passed over once the answer
        // is known. With negated phrases that is only after one was found, since the last string
        // may still hold one.
        if (excluded || (missing == 0 && q.negatedPhrases.empty())) return;
        TextTokenizer::foldInto(s, l, folded);
        for (size_t i = 0; i < q.phrases.size(); ++i)
            if (found[i] == 0 && folded.find(q.phrases[i]) != std::string::npos)
            {
                found[i] = 1;
                --missing;
            }
        for (auto& p : q.negatedPhrases)
            if (folded.find(p) != std::string::npos)
            {
                excluded = true;
                return;
            }
    });
    return !excluded && missing == 0;
}

} // namespace docserver
