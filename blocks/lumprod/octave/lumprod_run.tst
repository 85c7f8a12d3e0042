%!test
%! Z = lumprod_run ([1 2 3; 4 5 6], [7 8; 9 10; 11 12]);
%! assert (Z, [58 64; 139 154]);
%! Z = lumprod_run (cat (3, eye (2), 2 * eye (2)), cat (3, [1 2; 3 4], [1 2; 3 4]));
%! assert (Z, cat (3, [1 2; 3 4], [2 4; 6 8]));

%!error <lumprod_run: Y is 3x3, but the block takes 2x3 matrices there> lumprod_run (ones (2), ones (3))
