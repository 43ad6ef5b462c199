// Writing a flight's record to bytes and reading it back, for handing a
// power-on's result from the process that ran it to the flight.
//
// Each record type lists its fields once, in a `fields(archive, value)`
// function that both directions use: the writer and the reader walk the same
// list, so a field cannot be written and not read, or read in another order.
// Trivially copyable values go as their bytes, strings and lists with their
// length first, a variant with the index of what it holds.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engines/native/byte_stream.h"

namespace sim {

namespace record_stream_detail {
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... Ts>
struct is_variant<std::variant<Ts...>> : std::true_type {};
}  // namespace record_stream_detail

class RecordWriter {
 public:
  explicit RecordWriter(ByteWriter& out) : bytes_(out) {}

  template <class T>
  void operator()(const T& value) {
    namespace d = record_stream_detail;
    if constexpr (std::is_same_v<T, std::string>) {
      bytes_.put_string(value);
    } else if constexpr (d::is_vector<T>::value) {
      bytes_.put<uint64_t>(value.size());
      for (const auto& item : value) (*this)(item);
    } else if constexpr (d::is_variant<T>::value) {
      bytes_.put<uint64_t>(value.index());
      std::visit([this](const auto& held) { (*this)(held); }, value);
    } else if constexpr (std::is_empty_v<T>) {
    } else if constexpr (requires { fields(*this, value); }) {
      fields(*this, value);
    } else {
      static_assert(std::is_trivially_copyable_v<T>, "a record type without fields()");
      bytes_.put(value);
    }
  }

 private:
  ByteWriter& bytes_;
};

class RecordReader {
 public:
  explicit RecordReader(const std::string& bytes) : bytes_(bytes) {}

  template <class T>
  void operator()(T& value) {
    namespace d = record_stream_detail;
    if constexpr (std::is_same_v<T, std::string>) {
      value = bytes_.get_string();
    } else if constexpr (d::is_vector<T>::value) {
      auto n = bytes_.get<uint64_t>();
      value.clear();
      for (uint64_t i = 0; i < n; ++i) {
        if (bytes_.at_end()) throw std::runtime_error("byte stream: list runs past the end");
        (*this)(value.emplace_back());
      }
    } else if constexpr (d::is_variant<T>::value) {
      read_variant(value, bytes_.get<uint64_t>(), std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (std::is_empty_v<T>) {
    } else if constexpr (requires { fields(*this, value); }) {
      fields(*this, value);
    } else {
      static_assert(std::is_trivially_copyable_v<T>, "a record type without fields()");
      value = bytes_.get<T>();
    }
  }
  bool at_end() const { return bytes_.at_end(); }

 private:
  template <class V, size_t... I>
  void read_variant(V& value, uint64_t index, std::index_sequence<I...>) {
    if (index >= sizeof...(I)) throw std::runtime_error("byte stream: no such alternative");
    ((index == I ? (*this)(value.template emplace<I>()) : void()), ...);
  }

  ByteReader bytes_;
};

}  // namespace sim
