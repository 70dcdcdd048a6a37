// The records one frame travels through on its way from a folder to a group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/time.h"

namespace fh {

// What a header says about the rig.
struct GearSignature {
    std::string Telescope;
    std::string Camera;
    double FocalLength = 0;  // mm
    double PixelSize = 0;    // µm as written
    int64_t ImageWidth = 0;
    int64_t ImageHeight = 0;
    int64_t Binning = 1;

    friend bool operator==(const GearSignature&, const GearSignature&) = default;
};

// One rig among a group's frames.
struct gearVariant {
    GearSignature Gear;
    int64_t Frames = 0;
    Time First;
    Time Last;
};

// The facts of one frame, read from its header and path.
struct FitsFileInfo {
    std::string FilePath;
    std::string Object;
    std::string Location;  // site name as the header gives it (a grouping key)
    double RA = 0;
    double DEC = 0;
    Time DateTime;
    GearSignature Gear;
    std::string FrameType;
    bool Integrated = false;
    double LocationLatitude = 0;
    double LocationLongitude = 0;
    double LocationElevation = 0;
};

// The frames of a group. A list holds shared references: AllFiles and Files (and the groups a
// split or merge makes) point at one record per frame instead of holding copies, which halves
// the memory of a large scan. Iterating yields the records themselves.
class FrameList {
public:
    using Ref = std::shared_ptr<FitsFileInfo>;

    template <typename It, typename T>
    class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = FitsFileInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;
        Iter() = default;
        explicit Iter(It it) : it_(it) {}
        T& operator*() const { return **it_; }
        T* operator->() const { return it_->get(); }
        Iter& operator++() { ++it_; return *this; }
        Iter operator++(int) { Iter t = *this; ++it_; return t; }
        Iter& operator--() { --it_; return *this; }
        Iter& operator+=(difference_type n) { it_ += n; return *this; }
        Iter operator+(difference_type n) const { return Iter(it_ + n); }
        difference_type operator-(const Iter& o) const { return it_ - o.it_; }
        T& operator[](difference_type n) const { return *it_[n]; }
        friend bool operator==(const Iter& a, const Iter& b) { return a.it_ == b.it_; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.it_ <=> b.it_; }

    private:
        It it_{};
    };
    using iterator = Iter<std::vector<Ref>::const_iterator, FitsFileInfo>;
    using const_iterator = Iter<std::vector<Ref>::const_iterator, const FitsFileInfo>;

    FrameList() = default;
    FrameList(std::initializer_list<FitsFileInfo> frames) {
        for (const auto& f : frames) push_back(f);
    }
    explicit FrameList(const std::vector<FitsFileInfo>& frames) {
        for (const auto& f : frames) push_back(f);
    }

    void push_back(FitsFileInfo frame) { items_.push_back(std::make_shared<FitsFileInfo>(std::move(frame))); }
    void push_back(Ref frame) { items_.push_back(std::move(frame)); }
    // Appends the other list's frames (shared, not copied).
    void append(const FrameList& other) { items_.insert(items_.end(), other.items_.begin(), other.items_.end()); }
    void reserve(size_t n) { items_.reserve(n); }
    void clear() { items_.clear(); }
    [[nodiscard]] size_t size() const { return items_.size(); }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    FitsFileInfo& operator[](size_t i) { return *items_[i]; }
    const FitsFileInfo& operator[](size_t i) const { return *items_[i]; }
    FitsFileInfo& front() { return *items_.front(); }
    const FitsFileInfo& front() const { return *items_.front(); }
    iterator begin() { return iterator(items_.cbegin()); }
    iterator end() { return iterator(items_.cend()); }
    const_iterator begin() const { return const_iterator(items_.cbegin()); }
    const_iterator end() const { return const_iterator(items_.cend()); }
    // The shared references, for building other lists without copying frames.
    [[nodiscard]] const std::vector<Ref>& refs() const { return items_; }

private:
    std::vector<Ref> items_;
};

// The frames of one site, target and rig, with their assignments to server records.
struct FitsGroup {
    std::string Key;
    std::string Location;
    std::string Object;
    FrameList AllFiles;
    FrameList Files;
    Time Timestamp;
    double LocationLatitude = 0;
    double LocationLongitude = 0;
    double LocationElevation = 0;
    GearSignature Gear;
    std::vector<gearVariant> Variants;
    bool GearMixed = false;
    std::string GearKey;
};

// One observing site of the user, as the server stores it.
struct Location {
    int64_t ID = 0;
    std::string Name;
    std::string Description;
    double Longitude = 0;  // degrees, east positive
    double Latitude = 0;   // degrees, north positive
    double Altitude = 0;   // metres
    std::string Timezone;
};

// One rig of the user, as the server stores it.
struct Equipment {
    int64_t ID = 0;
    std::string Name;
    std::string Telescope;
    std::string Camera;
    std::string Focuser;
    std::string FilterWheel;
    std::string Mount;
    std::string CaptureSoftware;
    std::string Hash;  // read, never sent
    double FocalLength = 0;   // mm
    double SensorWidth = 0;   // mm
    double SensorHeight = 0;  // mm
    double PixelSize = 0;     // µm
};

// Groups are shared by reference between the scan, the filters and the screens.
using GroupList = std::vector<std::shared_ptr<FitsGroup>>;

}  // namespace fh
