// Removed when the first intake sources arrive.
