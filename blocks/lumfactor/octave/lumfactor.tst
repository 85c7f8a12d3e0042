%!test
%! assert (lumfactor ([], [], [], 0, [3 2]), [0 0 14 6 0 1 0]);

## The singular values stay in the diagonalisation's order, unsorted.
%!test
%! [U, S, V] = lumblocks_run ("lumfactor", [2 2], [2 0; 0 3]);
%! assert (reshape (S, 2, 2), diag ([2 3]));
%! assert (reshape (U, 2, 2) * diag ([2 3]) * reshape (V, 2, 2)', [2 0; 0 3]);

%!error <lumfactor: Dimensions must be greater than zero> lumfactor ([], [], [], 0, [0 2])
