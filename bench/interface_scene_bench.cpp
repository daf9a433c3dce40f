// Per-source cost and resident memory of moving sources, measured through the
// exported interface, in the scene and with the command line of the peer
// benchmark we compare against: 48 kHz, blocks of 512 frames, N mono sources
// of fixed-seed white noise at 2 m on a golden-spiral set of directions, each
// moving 0.5 degrees in azimuth before every block. Only the spatialize calls
// and the mix of their outputs are timed as the render figure; the position
// updates are timed apart.
//
//   --counts 0,1,16,64,256  source counts (N=0 gives the fixed per-block cost)
//   --blocks 3000           measured blocks per count
//   --warmup 200            unmeasured blocks per count
//   --frames 512            frames per block
//   --rounds 3              repeat the sweep; block times are pooled over rounds
//   --static                don't move the sources
//   --step-deg 0.5          azimuth step per block
//   --reflections           early reflections of the default room on
//   --memory                resident memory per source instead of time, at the
//                           block lengths of --mem-frames (1,64,128,512)
//   --mem-sources 64        sources of each memory figure
#include "TRX_Audio.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Sample rate of every context and of the noise.
constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;
// Source distance in metres.
constexpr double kRadius = 2.0;
// Frames each memory figure renders: long enough for every partition of the
// longest response to have seen input at a block length of 512.
constexpr int kMemoryFrames = 40000;

// Defaults match the command-line help above. parse overwrites them.
struct Options {
    std::vector<int> counts{0, 1, 16, 64, 256};
    int blocks = 3000;
    int warmup = 200;
    int frames = 512;
    int rounds = 3;
    bool moving = true;
    double stepDeg = 0.5;
    bool reflections = false;
    bool memory = false;
    std::vector<int> memFrames{1, 64, 128, 512};
    int memSources = 64;
};

// Times in microseconds.
struct Stats {
    double median = 0, min = 0, mean = 0, p90 = 0;
};

// Sorts a copy. An empty input gives all zeros. The median is the upper middle element. p90 takes
// index 9n/10, capped at the last element: 2700 of 3000, or 4 of 5.
Stats summarize(std::vector<double> v) {
    Stats s;
    if (v.empty()) {
        return s;
    }
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.median = v[v.size() / 2];
    s.p90 = v[std::min(v.size() - 1, v.size() * 9 / 10)];
    double sum = 0;
    for (double x : v) {
        sum += x;
    }
    s.mean = sum / double(v.size());
    return s;
}

// Pools the samples of every round for one source count. rms holds the last round's value. finite
// stays false once any round produced a non-finite sample.
struct Result {
    int n = 0;
    std::vector<double> renderUs;
    std::vector<double> updateUs;
    std::vector<double> roundMedians;
    Stats render, update;
    double rms = 0;
    bool finite = true;
};

// Golden-spiral directions, kept away from the poles.
void sourceDirection(int i, int n, double& az, double& el) {
    // The golden angle, about 2.39996 radians, spaces successive azimuths.
    const double golden = kPi * (3.0 - std::sqrt(5.0));
    // Heights spread evenly: for n = 4 they are 0.75, 0.25, -0.25 and -0.75. A single source sits
    // at height 0.
    const double y = n > 1 ? 1.0 - 2.0 * (i + 0.5) / n : 0.0;
    // Scaling by 0.9 keeps elevations within asin(0.9), about 64.2 degrees.
    el = std::asin(std::clamp(y * 0.9, -1.0, 1.0));
    az = std::fmod(golden * i, 2.0 * kPi);
}

// Right-handed, -z forward, +x right, +y up: the peer's frame.
void setPosition(trxAudioContext context, int sound, double az, double el) {
    // Azimuth 0 and elevation 0 give (0, 0, -2), straight ahead.
    const float x = float(kRadius * std::sin(az) * std::cos(el));
    const float y = float(kRadius * std::sin(el));
    const float z = float(-kRadius * std::cos(az) * std::cos(el));
    trxAudio_SetAudioSourcePos(context, sound, x, y, z);
}

struct Samples {
    // The interface allocates the buffer. It is zeroed so unused parts hold defined values.
    explicit Samples(int count) : data(trxAudio_AllocSamples(count)), size(count) {
        std::fill(data, data + count, 0.0f);
    }
    ~Samples() { trxAudio_FreeSamples(data); }
    // Not copyable, because the destructor frees the buffer.
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;
    float* data;
    int size;
};

// One second of white noise, uniform in [-0.5, 0.5), fixed seed, followed by
// a copy of its start so that any block can be read contiguously.
std::vector<float> makeNoise(int tail) {
    // kRate samples of noise plus a tail of one block length.
    std::vector<float> noise(size_t(kRate + tail));
    std::mt19937 rng(12345u);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (int i = 0; i < kRate; ++i) {
        noise[size_t(i)] = dist(rng);
    }
    // The copy lets a read that starts near the end of the second run past it into repeated noise.
    std::copy(noise.begin(), noise.begin() + tail, noise.begin() + kRate);
    return noise;
}

// A context of n moving sources (at least one slot) and the state to render it.
class Scene {
public:
    // mInput is sized kRate + frames, like the noise copied into it.
    Scene(const Options& opt, int n, int frames)
        : mOpt(opt), mN(n), mFrames(frames), mNoise(makeNoise(frames)), mInput(kRate + frames), mLeft(frames),
          mRight(frames), mMixLeft(frames), mMixRight(frames) {
        std::copy(mNoise.begin(), mNoise.end(), mInput.data);
        // At least one source slot, so N = 0 still creates a context.
        const trxAudioContextConfiguration config = {sizeof(trxAudioContextConfiguration),
                                                     uint32_t(std::max(n, 1)), kRate, uint32_t(frames)};
        if (trxAudio_CreateContext(&mContext, &config) != 0) {
            std::fprintf(stderr, "trxAudio_CreateContext failed\n");
            std::exit(1);
        }
        // Reflections are switched on or off explicitly, whatever the context's default.
        trxAudio_Enable(mContext, trxAudioEnable_SimpleRoomModeling, opt.reflections ? 1 : 0);
        mAz.resize(size_t(n));
        mEl.resize(size_t(n));
        mOffset.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            sourceDirection(i, n, mAz[size_t(i)], mEl[size_t(i)]);
            setPosition(mContext, i, mAz[size_t(i)], mEl[size_t(i)]);
            // Different start offsets, on 16-byte boundaries for the aligned interface.
            mOffset[size_t(i)] = int((size_t(i) * 7919u) % size_t(kRate)) & ~3;
        }
    }
    ~Scene() { trxAudio_DestroyContext(mContext); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Azimuths grow without wrapping. The sine and cosine in setPosition accept any angle.
    void move() {
        const double step = mOpt.stepDeg * kPi / 180.0;
        for (int i = 0; i < mN; ++i) {
            mAz[size_t(i)] += step;
            setPosition(mContext, i, mAz[size_t(i)], mEl[size_t(i)]);
        }
    }

    void render() {
        // The mix is cleared each block, because sources are added into it.
        std::fill(mMixLeft.data, mMixLeft.data + mFrames, 0.0f);
        std::fill(mMixRight.data, mMixRight.data + mFrames, 0.0f);
        for (int i = 0; i < mN; ++i) {
            int& offset = mOffset[size_t(i)];
            uint32_t status = 0;
            // A failed call ends the program, so no timing includes an error path.
            if (trxAudio_SpatializeMonoSourceLR(mContext, i, 0, &status, mLeft.data, mRight.data,
                                                mInput.data + offset) != 0) {
                std::fprintf(stderr, "spatialize failed for source %d\n", i);
                std::exit(1);
            }
            // Advances and wraps the read position: 47800 + 512 = 48312 wraps to 312.
            offset = (offset + mFrames) % kRate;
            for (int k = 0; k < mFrames; ++k) {
                mMixLeft.data[k] += mLeft.data[k];
                mMixRight.data[k] += mRight.data[k];
            }
        }
    }

    const float* left() const { return mMixLeft.data; }
    const float* right() const { return mMixRight.data; }

private:
    // A reference, so the Options passed in must outlive the Scene.
    const Options& mOpt;
    const int mN;
    const int mFrames;
    trxAudioContext mContext = nullptr;
    std::vector<float> mNoise;
    Samples mInput, mLeft, mRight, mMixLeft, mMixRight;
    std::vector<double> mAz, mEl;
    std::vector<int> mOffset;
};

// Builds a new scene on every call, so each round starts from a fresh context. The warm-up blocks
// are rendered but not recorded.
void runCount(const Options& opt, int n, Result& out) {
    Scene scene(opt, n, opt.frames);
    std::vector<double> renderUs, updateUs;
    double sumSq = 0;
    size_t sumCount = 0;
    bool finite = true;
    using Clock = std::chrono::steady_clock;
    for (int b = 0; b < opt.warmup + opt.blocks; ++b) {
        // Moves are timed between t0 and t1 and rendering between t1 and t2, so the position
        // updates stay out of the render figure.
        const auto t0 = Clock::now();
        if (opt.moving) {
            scene.move();
        }
        const auto t1 = Clock::now();
        scene.render();
        const auto t2 = Clock::now();
        if (b < opt.warmup) {
            continue;
        }
        updateUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        renderUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        // Sums the squares of both ears over the measured blocks only. The result is the RMS used
        // by the sanity check.
        for (const float* ear : {scene.left(), scene.right()}) {
            for (int k = 0; k < opt.frames; ++k) {
                finite = finite && std::isfinite(ear[k]);
                sumSq += double(ear[k]) * double(ear[k]);
            }
        }
        sumCount += size_t(2 * opt.frames);
    }
    out.n = n;
    // One median per round, to show how much the rounds differ.
    out.roundMedians.push_back(summarize(renderUs).median);
    out.renderUs.insert(out.renderUs.end(), renderUs.begin(), renderUs.end());
    out.updateUs.insert(out.updateUs.end(), updateUs.begin(), updateUs.end());
    out.rms = sumCount ? std::sqrt(sumSq / double(sumCount)) : 0.0;
    out.finite = out.finite && finite;
}

// Reads the resident page count, the second field of statm, and converts it to kB. With 4096-byte
// pages that is 4 kB per page. Returns -1 if the file cannot be opened or read.
long residentKilobytes() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) {
        return -1;
    }
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Resident growth, in kB, of a scene of n sources after kMemoryFrames of
// rendering, measured in a child process so that no earlier scene's freed
// memory is reused.
long sceneKilobytes(const Options& opt, int n, int frames) {
    // The pipe carries the child's single long back to the parent.
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    // Child: measures, writes its figure and exits.
    if (child == 0) {
        close(fds[0]);
        const long before = residentKilobytes();
        long grown = -1;
        {
            Scene scene(opt, n, frames);
            // Blocks rounded up to cover kMemoryFrames: 79 blocks, or 40448 frames, at 512 frames
            // per block, and 40000 blocks at 1 frame.
            for (int b = 0; b < (kMemoryFrames + frames - 1) / frames; ++b) {
                scene.move();
                scene.render();
            }
            // Measured while the scene still exists, so its memory is counted.
            grown = residentKilobytes() - before;
        }
        const ssize_t written = write(fds[1], &grown, sizeof grown);
        // _exit skips atexit handlers and stdio flushing, so the child does not flush output it
        // shares with the parent.
        _exit(written == ssize_t(sizeof grown) ? 0 : 1);
    }
    close(fds[1]);
    long grown = -1;
    // A failed fork or a short read gives -1.
    if (child < 0 || read(fds[0], &grown, sizeof grown) != ssize_t(sizeof grown)) {
        grown = -1;
    }
    close(fds[0]);
    int status = 0;
    if (child > 0) {
        // Reaps the child before returning.
        waitpid(child, &status, 0);
    }
    return grown;
}

int runMemory(const Options& opt) {
    std::printf("Resident memory per source (%s): growth of a context of %d sources over one of none, "
                "after %d frames of moving sources\n",
                opt.reflections ? "early reflections" : "direct path", opt.memSources, kMemoryFrames);
    std::printf("%8s | %12s | %12s\n", "frames", "kB/source", "kB fixed");
    for (int frames : opt.memFrames) {
        // N = 0 still creates a one-slot context, so it gives the fixed cost that each figure is
        // measured against.
        const long none = sceneKilobytes(opt, 0, frames);
        const long some = sceneKilobytes(opt, opt.memSources, frames);
        if (none < 0 || some < 0) {
            std::fprintf(stderr, "memory measurement failed at %d frames\n", frames);
            return 1;
        }
        // Growth per source: for example, 6400 kB more across 64 sources gives 100 kB per source.
        std::printf("%8d | %12.1f | %12ld\n", frames, double(some - none) / opt.memSources, none);
    }
    return 0;
}

// Splits at commas and converts each field with atoi, so an empty or non-numeric field gives 0. A
// trailing comma adds nothing: "1," gives {1}.
std::vector<int> parseList(const char* s) {
    std::vector<int> v;
    const std::string str(s);
    size_t pos = 0;
    while (pos < str.size()) {
        size_t comma = str.find(',', pos);
        if (comma == std::string::npos) {
            comma = str.size();
        }
        v.push_back(std::atoi(str.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
    }
    return v;
}

// Flags that take a value read the next argument, and the loop then skips it. The three bare flags
// consume nothing.
bool parse(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        const bool takesValue = a != "--static" && a != "--reflections" && a != "--memory";
        if (takesValue && !value) {
            std::fprintf(stderr, "missing value for %s\n", a.c_str());
            return false;
        }
        if (a == "--counts") {
            opt.counts = parseList(value);
        } else if (a == "--blocks") {
            opt.blocks = std::atoi(value);
        } else if (a == "--warmup") {
            opt.warmup = std::atoi(value);
        } else if (a == "--frames") {
            opt.frames = std::atoi(value);
        } else if (a == "--rounds") {
            opt.rounds = std::atoi(value);
        } else if (a == "--step-deg") {
            opt.stepDeg = std::atof(value);
        } else if (a == "--mem-frames") {
            opt.memFrames = parseList(value);
        } else if (a == "--mem-sources") {
            opt.memSources = std::atoi(value);
        } else if (a == "--static") {
            opt.moving = false;
        } else if (a == "--reflections") {
            opt.reflections = true;
        } else if (a == "--memory") {
            opt.memory = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return false;
        }
        i += takesValue ? 1 : 0;
    }
    // Accepts lists that are not empty and have no negative entries. Zero is allowed.
    const auto positive = [](const std::vector<int>& v) {
        return !v.empty() && std::all_of(v.begin(), v.end(), [](int x) { return x >= 0; });
    };
    // Counts and frame lists may contain zero. Block, frame, round and source counts must be at
    // least 1.
    return opt.blocks >= 1 && opt.warmup >= 0 && opt.frames >= 1 && opt.rounds >= 1 && opt.memSources >= 1 &&
           positive(opt.counts) && positive(opt.memFrames);
}

// Expects at least one result, because the baseline is taken from the smallest N.
void printTable(const Options& opt, const std::vector<Result>& results) {
    std::printf("\n%5s | %10s %10s %10s %10s | %19s | %10s | %8s %7s\n", "N", "render med", "min", "mean",
                "p90", "round medians", "update med", "rms", "finite");
    for (const Result& r : results) {
        const Stats rm = summarize(r.roundMedians);
        std::printf("%5d | %10.2f %10.2f %10.2f %10.2f | %8.2f..%9.2f | %10.2f | %8.4f %7s\n", r.n,
                    r.render.median, r.render.min, r.render.mean, r.render.p90, rm.min,
                    *std::max_element(r.roundMedians.begin(), r.roundMedians.end()), r.update.median, r.rms,
                    r.finite ? "yes" : "NO");
    }
    const double blockUs = 1e6 * opt.frames / kRate;
    // The baseline is the result with the smallest N.
    const Result* base = &*std::min_element(results.begin(), results.end(),
                                            [](const Result& a, const Result& b) { return a.n < b.n; });
    std::printf("\nPer-source render cost, baseline N=%d (%.2f us median, %.2f us min):\n", base->n,
                base->render.median, base->render.min);
    std::printf("%5s | %14s %14s | %14s | %16s\n", "N", "us/src (med)", "us/src (min)", "ns/src/sample",
                "sources/core RT");
    for (const Result& r : results) {
        if (r.n <= base->n) {
            continue;
        }
        const double dn = double(r.n - base->n);
        // Difference of medians over the difference in N: 20 us at N = 0 and 340 us at N = 64 give
        // 5 us per source.
        const double med = (r.render.median - base->render.median) / dn;
        const double mn = (r.render.min - base->render.min) / dn;
        // With 512 frames a block lasts about 10666.67 us, so 5 us per source means about 2133
        // sources in real time.
        std::printf("%5d | %14.3f %14.3f | %14.2f | %16.0f\n", r.n, med, mn, 1000.0 * med / opt.frames,
                    med > 0 ? blockUs / med : 0.0);
    }
    // Only counts of 16 or more, where the per-source cost dominates, enter the fit. The fit needs
    // at least two of them.
    std::vector<const Result*> fit;
    for (const Result& r : results) {
        if (r.n >= 16) {
            fit.push_back(&r);
        }
    }
    if (fit.size() < 2) {
        return;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0, upd = 0;
    for (const Result* r : fit) {
        sx += r->n;
        sy += r->render.median;
        sxx += double(r->n) * r->n;
        sxy += r->n * r->render.median;
        // The worst per-source update median among the fitted counts.
        upd = std::max(upd, r->update.median / r->n);
    }
    const double k = double(fit.size());
    // Least-squares slope of the median render time against N. The intercept below is the fixed
    // cost per block.
    const double slope = (k * sxy - sx * sy) / (k * sxx - sx * sx);
    const double icpt = (sy - slope * sx) / k;
    std::printf("Linear fit over N>=16: %.3f us/source/block + %.2f us fixed; %.2f ns/source/sample; %.0f "
                "sources per core in real time\n",
                slope, icpt, 1000.0 * slope / opt.frames, blockUs / slope);
    std::printf("Position updates (trxAudio_SetAudioSourcePos): up to %.3f us/source/block (not in the "
                "render figures)\n",
                upd);
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        std::fprintf(stderr, "bad options\n");
        // Exit status 2 for bad options, 1 for failed runs or checks.
        return 2;
    }
    // Memory mode runs only the child-process measurements, with no timing.
    if (opt.memory) {
        return runMemory(opt);
    }
    std::printf("Interface benchmark: %d Hz, %d-frame blocks (%.3f ms real time), %s sources, %s, %d "
                "round(s) of %d warm-up + %d measured blocks per count\n",
                kRate, opt.frames, opt.frames * 1000.0 / kRate, opt.moving ? "moving" : "static",
                opt.reflections ? "early reflections" : "direct path", opt.rounds, opt.warmup, opt.blocks);
    // Rounds interleave the counts, so slow phases of a shared machine hit all counts alike.
    std::vector<Result> results(opt.counts.size());
    // Each round runs every count once, and runCount adds the samples into that count's result.
    for (int round = 0; round < opt.rounds; ++round) {
        for (size_t c = 0; c < opt.counts.size(); ++c) {
            runCount(opt, opt.counts[c], results[c]);
        }
    }
    // Statistics over the samples pooled from all rounds.
    for (Result& r : results) {
        r.render = summarize(r.renderUs);
        r.update = summarize(r.updateUs);
    }
    printTable(opt, results);
    for (const Result& r : results) {
        // Fails on any non-finite output, or on silent output when there were sources.
        if (!r.finite || (r.n > 0 && r.rms <= 0.0)) {
            std::fprintf(stderr, "sanity check failed for N=%d (rms %g)\n", r.n, r.rms);
            return 1;
        }
    }
    return 0;
}
