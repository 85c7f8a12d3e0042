%!test
%! [sizes, in_widths, out_widths, work] = lumpseudo ([], [], [], 0, [3 2], 1e-3);
%! assert ({sizes, in_widths, out_widths, work}, {[0 0 6 6 0 1 0], 6, 6, [15 2 0 0 0]});

## Only singular values above the cut-off are inverted; an infinite
## tolerance inverts none.
%!test
%! assert (lumblocks_run ("lumpseudo", {[2 2], 1}, [1 0; 0 1e-20]), [1; 0; 0; 0]);
%! assert (lumblocks_run ("lumpseudo", {[2 2], Inf}, [1 0; 0 1]), zeros (4, 1));

%!error <lumpseudo: The parameter must be a real number> lumpseudo ([], [], [], 0, [3 2], 1i)
