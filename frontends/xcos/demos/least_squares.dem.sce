// Opens the least-squares example diagram in Xcos: simulate it with the
// Start button; the displays show pinv(A)*b and the singular values of A.
xcos(fullpath(get_absolute_file_path("least_squares.dem.sce") + "../examples/least_squares.zcos"));
