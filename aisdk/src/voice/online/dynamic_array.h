// Growable byte array holding one utterance.
#ifndef AISDK_VOICE_ONLINE_DYNAMIC_ARRAY_H
#define AISDK_VOICE_ONLINE_DYNAMIC_ARRAY_H

#include <memory>

class DynamicArray {
  public:
    explicit DynamicArray(int initialCapacity);
    void add(char *data, int length);
    // Copies the first length bytes out, then resets.
    void get(char *destination, int length);
    void reset();
    int size();
    int capacity() const { return _capacity; }

  private:
    std::unique_ptr<char[]> _block;
    int _capacity;
    int _initialCapacity;
    int _size = 0;
};

#endif
