/*
 * Collects bytes in a block that is allocated on the first add, doubles as needed, and is freed
 * again once the content has been read.
 */
#include "voice/online/dynamic_array.h"

#include <cstring>

DynamicArray::DynamicArray(int initialCapacity)
    : _capacity(initialCapacity), _initialCapacity(initialCapacity)
{
}

void DynamicArray::add(char *data, int length)
{
    if (length <= 0) {
        return;
    }
    if (!_block) {
        _block.reset(new char[_capacity]);
    }
    if (_size + length > _capacity) {
        int capacity = _capacity;
        // Doubling needs a positive initial capacity. From 0x6000 (24576), a first add of 50000
        // bytes passes 49152 and settles on 98304.
        while (_size + length > capacity) {
            capacity *= 2;
        }
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::memcpy(grown.get(), _block.get(), _size);
        _block = std::move(grown);
        _capacity = capacity;
    }
    std::memcpy(_block.get() + _size, data, length);
    _size += length;
}

void DynamicArray::get(char *destination, int length)
{
    if (length > _size) {
        length = _size;
    }
    if (length > 0) {
        std::memcpy(destination, _block.get(), length);
    }
    // Bytes beyond length are discarded too, and the capacity returns to its initial value.
    reset();
}

void DynamicArray::reset()
{
    _size = 0;
    _block.reset();
    _capacity = _initialCapacity;
}

int DynamicArray::size()
{
    return _size;
}
