// The translation unit that compiles the precompiled Qt headers (see Norvi.cmake).
