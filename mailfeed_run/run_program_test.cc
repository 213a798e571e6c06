// whole-program tests follow
