## -*- texinfo -*-
## @deftypefn {} {[@var{sizes}, @var{in_widths}, @var{out_widths}, @var{work}] =} lumfactor (@var{t}, @var{x}, @var{u}, 0, @var{dims})
## The thin singular value decomposition block: for an m-by-n input matrix
## X it outputs U (m-by-k), S (k-by-k, only the diagonal written) and V
## (n-by-k), with X = U*S*V' and k = min (m, n). The singular values are
## left in the order the diagonalisation gives them, not sorted.
##
## Parameter: @var{dims}, the dimension vector [m n] of the input matrix,
## which travels as a flat column-major signal of m*n doubles.
##
## Outputs of the size request (flag 0, the only request served here;
## @var{t}, @var{x} and @var{u} are not used):
## @table @var
## @item sizes
## 1x7: continuous states, discrete states, total output width, total input
## width, 0, direct feedthrough, number of sample times.
## @item in_widths
## the width of the input port, m*n.
## @item out_widths
## the widths of the output ports U, S and V: m*k, k*k, n*k.
## @item work
## 1x5: RWork, IWork, PWork, modes, nonsampled zero crossings.
## @end table
##
## @example
## sizes = lumfactor ([], [], [], 0, [3 2])
## @end example
##
## To compute with the block on data, use @code{lumblocks_run}:
## @code{[U, S, V] = lumblocks_run ("lumfactor", [m n], X)},
## or its short form @code{[U, S, V] = lumfactor_run (X)}.
##
## @seealso{lumblocks_run, lumfactor_run, lumpseudo, lumprod}
## @end deftypefn
function varargout = lumfactor (varargin)
  error ("lumfactor: the MEX file of the block is missing from the package");
endfunction

%!test
%! assert (lumfactor ([], [], [], 0, [3 2]), [0 0 14 6 0 1 0]);

## The singular values stay in the diagonalisation's order, unsorted.
%!test
%! [U, S, V] = lumblocks_run ("lumfactor", [2 2], [2 0; 0 3]);
%! assert (reshape (S, 2, 2), diag ([2 3]));
%! assert (reshape (U, 2, 2) * diag ([2 3]) * reshape (V, 2, 2)', [2 0; 0 3]);

%!error <lumfactor: Dimensions must be greater than zero> lumfactor ([], [], [], 0, [0 2])

%!demo
%! ## U, S and V of a 3-by-2 matrix, and the matrix again from them.
%! X = [1 2; 3 4; 5 6];
%! [U, S, V] = lumfactor_run (X)
%! residual = norm (U * S * V' - X)
